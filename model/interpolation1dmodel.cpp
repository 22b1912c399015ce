#include "interpolation1dmodel.h"

#include "exception.h"
#include "numberformat.h"
#include "poly.h"
#include "xmlUtil.h"

#include <algorithm>

namespace {

using MD = Multidimensional<Extended, Extended>;

// The object behind an interface that the caller owns; the interface pointer
// is given up, the object is freed through the returned owner.
template <class I> std::unique_ptr<TObject> TakeObject(std::unique_ptr<I> function) {
    TObject* object = function->getObject();
    function.release();
    return std::unique_ptr<TObject>(object);
}

// Both texts as numbers of the program-wide format, or nothing.
std::optional<std::pair<Extended, Extended>> ReadPair(const QString& xText, const QString& yText) {
    Extended x = 0;
    Extended y = 0;
    const bool xOk = TryStrToFloat(xText, x);
    const bool yOk = TryStrToFloat(yText, y);
    if (!xOk || !yOk) return std::nullopt;
    return std::pair{x, y};
}

int ClampedDerivation(int d) {
    return std::clamp(d, 0, TInterpolation1DimModel::MaxDerivation);
}

} // namespace

TInterpolation1DimModel::TInterpolation1DimModel(XML::TElement* element, TMethod method, QObject* parent)
    : QObject(parent), element_(element), method_(method) {
    points_ = element_->FindElement("POINTS", 0);
    if (!points_) points_ = element_->AddChild(std::make_unique<XML::TElement>("POINTS"));
    for (std::size_t index = 0; index < points_->ChildCount(); ++index)
        if (XML::TNode* child = points_->Child(index); child->Kind() == XML::nkElement)
            Bind(child->AsElement());
    NewInterpolation();
    Recompute();
}

TInterpolation1DimModel::~TInterpolation1DimModel() = default;

const TInterpolation1DimModel::TFunction*
TInterpolation1DimModel::Function(const std::unique_ptr<TObject>& object) {
    return object ? Supports<TFunction>(object.get()) : nullptr;
}

// ---------------------------------------------------------------------------
// Points

std::vector<TInterpolation1DimModel::TPoint> TInterpolation1DimModel::Points() const {
    std::vector<TPoint> points;
    for (std::size_t index = 0; index < points_->ChildCount(); ++index) {
        const XML::TNode* child = points_->Child(index);
        if (child->Kind() != XML::nkElement) continue;
        if (const auto found = pointMap_.find(child->AsElement()); found != pointMap_.end())
            points.push_back(found->second);
    }
    return points;
}

TInterpolation1DimModel::TPoint* TInterpolation1DimModel::Find(const XML::TElement* element) {
    const auto found = pointMap_.find(element);
    return found == pointMap_.end() ? nullptr : &found->second;
}

const TInterpolation1DimModel::TPoint*
TInterpolation1DimModel::FindPoint(const XML::TElement* element) const {
    const auto found = pointMap_.find(element);
    return found == pointMap_.end() ? nullptr : &found->second;
}

const TInterpolation1DimModel::TPoint& TInterpolation1DimModel::BindPoint(XML::TElement* element) {
    return Bind(element);
}

TInterpolation1DimModel::TPoint& TInterpolation1DimModel::Bind(XML::TElement* element) {
    if (TPoint* point = Find(element)) return *point;
    TPoint& point = pointMap_[element];
    point.Element = element;
    bool isInteger = false;
    const int d = QString::fromStdString(element->GetAttribute("d")).toInt(&isInteger, 10);
    point.D = isInteger ? ClampedDerivation(d) : 0;
    const std::string xText = element->GetAttribute("x");
    const std::string yText = element->GetAttribute("y");
    if (const auto values = ReadPair(QString::fromStdString(xText), QString::fromStdString(yText))) {
        point.X = values->first;
        point.Y = values->second;
        // Written back as read; only an irregular d changes the element.
        StoreValues(point, xText, yText);
    }
    return point;
}

void TInterpolation1DimModel::StoreValues(TPoint& point, const std::string& xText, const std::string& yText) {
    point.Element->SetAttribute("x", xText);
    point.Element->SetAttribute("y", yText);
    point.Element->SetAttribute("d", std::to_string(point.D));
}

void TInterpolation1DimModel::UnbindPoint(const XML::TElement* element) {
    pointMap_.erase(element);
    Recompute();
}

bool TInterpolation1DimModel::SetPointText(XML::TElement* element, const QString& xText, const QString& yText,
                                           int d) {
    TPoint& point = Bind(element);
    // The order counts at the next build even while x or y is not a number.
    point.D = ClampedDerivation(d);
    const auto values = ReadPair(xText, yText);
    if (!values) return false;
    point.X = values->first;
    point.Y = values->second;
    StoreValues(point, xText.toStdString(), yText.toStdString());
    Recompute();
    return true;
}

void TInterpolation1DimModel::MovePoint(XML::TElement* element, Extended x, Extended y) {
    TPoint& point = Bind(element);
    point.X = x;
    point.Y = y;
    StoreValues(point, FloatToStr(x).toStdString(), FloatToStr(y).toStdString());
    Recompute();
}

XML::TElement* TInterpolation1DimModel::AddPoint(Extended x, Extended y, int d) {
    XML::TElement* element = points_->AddChild(std::make_unique<XML::TElement>("POINT"));
    TPoint& point = Bind(element);
    point.D = ClampedDerivation(d);
    MovePoint(element, x, y);
    return element;
}

void TInterpolation1DimModel::DeletePoint(XML::TElement* element) {
    pointMap_.erase(element);
    if (element->Parent()) element->Parent()->RemoveChild(element); // destroys it
    Recompute();
}

// ---------------------------------------------------------------------------
// Method and boundary

void TInterpolation1DimModel::SetMethod(TMethod method) {
    method_ = method;
    NewInterpolation();
    Recompute();
}

void TInterpolation1DimModel::SetBoundary(int boundaryIndex, Extended slopeA, Extended slopeB) {
    slopeA_ = slopeA;
    slopeB_ = slopeB;
    if (boundaryIndex >= Spline::bcNatural && boundaryIndex <= Spline::bcNotAKnot)
        boundary_ = Spline::TBoundary(boundaryIndex);
    NewInterpolation();
    Recompute();
}

void TInterpolation1DimModel::NewInterpolation() {
    objectD2_.reset();
    objectD1_.reset();
    objectF_.reset();
    switch (method_) {
    case TMethod::Linear:
        objectF_ = std::make_unique<TLinear<Extended, Extended>>();
        break;
    case TMethod::CubicSpline:
        objectF_ = std::make_unique<Spline::TCubicC2>();
        break;
    case TMethod::Polynomial:
        objectF_ = std::make_unique<TPolynom>(0);
        break;
    case TMethod::None:
        break;
    }
}

// ---------------------------------------------------------------------------
// Building

void TInterpolation1DimModel::Recompute() {
    errorText_.clear();
    period_.reset();
    if (objectF_) {
        if (method_ == TMethod::Polynomial)
            FitPolynomial();
        else
            InterpolateGrid();

        objectD1_.reset();
        objectD2_.reset();
        if (auto* analytic = Supports<Analysis::IFunction>(objectF_.get())) {
            objectD1_ = TakeObject(analytic->derive());
            if (auto* first = Supports<Analysis::IFunction>(objectD1_.get()))
                objectD2_ = TakeObject(first->derive());
        }
    }
    emit Changed();
}

void TInterpolation1DimModel::FitPolynomial() {
    TInterpolateInfo conditions;
    for (const TPoint& point : Points())
        conditions.push_back({point.X, point.Y, std::uint8_t(point.D)});
    objectF_.reset();
    try {
        objectF_ = TPolynom::interpolate(conditions);
    } catch (const Exception& error) {
        errorText_ = QString::fromStdString(error.message());
        objectF_ = std::make_unique<TPolynom>(0);
    }
}

void TInterpolation1DimModel::InterpolateGrid() {
    MD::TBuffer buffer;
    for (const TPoint& point : Points()) {
        if (!buffer.addPoint(point.X, point.Y)) {
            // The interpolant stays the last successful one.
            errorText_ = "Point at x=" + FloatToStr(point.X, CurrentNumberFormat()) + " already exists!";
            return;
        }
    }
    const MD::TGrid& grid = buffer.getGrid();
    if (grid.count(0) == 0) return;
    if (boundary_ == Spline::bcPeriodic) period_ = std::pair{grid.get(0, 0), grid.get(0, grid.count(0) - 1)};
    try {
        if (auto* spline = dynamic_cast<Spline::TCubicC2*>(objectF_.get()))
            spline->interpolate(buffer, grid, boundary_, slopeA_, slopeB_);
        else
            Supports<MD::IInterpolation>(objectF_.get())->interpolate(buffer, grid);
    } catch (const Exception& error) {
        errorText_ = QString::fromStdString(error.message());
    }
}
