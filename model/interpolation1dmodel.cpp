#include "model/interpolation1dmodel.h"

#include "model/derivative.h"

#include "base/exception.h"
#include "base/numbertext.h"
#include "numeric/piecewisepolynomial.h"
#include "numeric/poly.h"
#include "xml/xmlUtil.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <numeric>
#include <stdexcept>
#include <tuple>

namespace {

using MD = Multidimensional<Extended, Extended>;

constexpr const char* OutOfMemoryMessage = "Too many points: the fit needs more memory than there is!";

// What a POINT element holds that the model cannot take: bits of TPoint::Unread.
enum TUnread : std::uint8_t {
    UnreadX = 1,   // x is not a number
    UnreadY = 2,   // y is not a number
    MissingX = 4,  // y without x
    MissingY = 8,  // x without y
    UnreadD = 16,  // d is not an order from 0 to MaxDerivation
    MissingD = 32, // x or y without d
};

// A stored text in a message: quoted, and cut when it is long.
QString QuotedText(const std::string& text) {
    constexpr qsizetype MaxShown = 40;
    QString shown = QString::fromStdString(text);
    if (shown.size() > MaxShown) shown = shown.left(MaxShown) + QStringLiteral("…");
    return "\"" + shown + "\"";
}

// A decimal integer (an optional sign, digits, blanks around), or nothing.
std::optional<long long> ReadInteger(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The first point (in list order) whose x an earlier point already has: the
// point at which adding them one by one to a buffer would fail. The buffer
// compares only within the runs between NaN coordinates (each NaN a knot of
// its own), so equal x count within one such run only.
std::optional<std::size_t> FirstRepeatedX(const std::vector<std::pair<Extended, Extended>>& points) {
    std::vector<std::size_t> order(points.size());
    std::optional<std::size_t> first;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i <= points.size(); ++i) {
        if (i < points.size() && !std::isnan(points[i].first)) continue;
        const auto begin = order.begin() + std::ptrdiff_t(runStart);
        const auto end = order.begin() + std::ptrdiff_t(i);
        for (std::size_t k = runStart; k < i; ++k)
            order[k] = k;
        std::stable_sort(begin, end,
                         [&](std::size_t a, std::size_t b) { return points[a].first < points[b].first; });
        // Within equal x the stable order keeps list order: the second of
        // each group is where the adding fails.
        for (auto at = begin; at != end && at + 1 != end; ++at)
            if (points[*at].first == points[*(at + 1)].first && (!first || *(at + 1) < *first))
                first = *(at + 1);
        runStart = i + 1;
    }
    return first;
}

int ClampedDerivation(int d) {
    return std::clamp(d, 0, TInterpolation1DimModel::MaxDerivation);
}

} // namespace

TInterpolation1DimModel::TInterpolation1DimModel(XML::TElement* element, const TSettings1D& settings,
                                                 QObject* parent)
    : QObject(parent), element_(element), settings_(settings) {
    connect(&recomputation_, &TRecomputation::ComputingChanged, this,
            &TInterpolation1DimModel::ComputingChanged);
    XML::TElement* points = element_->FindElement("POINTS", 0);
    if (!points) points = element_->AddChild(std::make_unique<XML::TElement>("POINTS"));
    points_.SetElement(points, [this](XML::TElement* child) {
        TPoint point = ReadPoint(child);
        CountUnread(point, 1);
        return point;
    });
    watch_ = std::make_unique<TElementWatch>(*element_, [this] { Follow(); });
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

bool TInterpolation1DimModel::TPoint::SameValues(const TPoint& other) const {
    // Bits, not numbers: a stored -0 and 0 are different texts.
    return D == other.D && Valid == other.Valid && Unread == other.Unread &&
           std::memcmp(&x_, &other.x_, sizeof x_) == 0 && std::memcmp(&y_, &other.y_, sizeof y_) == 0;
}

namespace {

// What the tab's error line says of the stored values of point `number`
// (counted from 1) that the model cannot take.
QString UnreadText(const TInterpolation1DimModel::TPoint& point, std::size_t number) {
    const XML::TElement& element = *point.Element;
    QStringList clauses;
    for (auto [bit, name] : {std::pair{UnreadX, "x"}, {UnreadY, "y"}})
        if (point.Unread & bit)
            clauses
                << QStringLiteral("%1=%2 is not a number").arg(name, QuotedText(element.GetAttribute(name)));
    if (point.Unread & MissingX) clauses << QStringLiteral("x is missing");
    if (point.Unread & MissingY) clauses << QStringLiteral("y is missing");
    if (point.Unread & UnreadD)
        clauses << QStringLiteral("d=%1 is not an order from 0 to %2 (%3 is used)")
                       .arg(QuotedText(element.GetAttribute("d")))
                       .arg(TInterpolation1DimModel::MaxDerivation)
                       .arg(point.D);
    if (point.Unread & MissingD) clauses << QStringLiteral("d is missing (0 is used)");
    if (!point.Valid) clauses << QStringLiteral("the point takes no part");
    return QStringLiteral("Point %1: ").arg(number) + clauses.join(QStringLiteral("; ")) + ".";
}

} // namespace

std::vector<TInterpolation1DimModel::TStoredProblem> TInterpolation1DimModel::StoredProblems() const {
    std::vector<TStoredProblem> problems;
    if (unreadPoints_ == 0) return problems;
    for (std::size_t row = 0; row < points_.ItemCount(); ++row)
        if (points_[row].Unread)
            problems.push_back({points_[row].Element, UnreadText(points_[row], row + 1)});
    return problems;
}

QString TInterpolation1DimModel::StoredProblemsText() const {
    if (unreadPoints_ == 0) return {};
    QString text;
    for (std::size_t row = 0; row < points_.ItemCount() && text.isEmpty(); ++row)
        if (points_[row].Unread) text = UnreadText(points_[row], row + 1);
    if (unreadPoints_ > 1)
        text +=
            QStringLiteral(" %1 more points hold stored values that cannot be read.").arg(unreadPoints_ - 1);
    return text;
}

TInterpolation1DimModel::TPoint TInterpolation1DimModel::ReadPoint(XML::TElement* element) {
    TPoint point;
    point.Element = element;
    std::uint8_t unread = 0;
    Extended values[2] = {0, 0};
    bool numbers = true;
    const std::string* texts[2] = {element->FindAttribute("x"), element->FindAttribute("y")};
    for (int i = 0; i < 2; ++i) {
        if (!texts[i]) {
            numbers = false;
            continue;
        }
        if (!NumberText::ParseStored(*texts[i], values[i])) {
            unread |= i == 0 ? UnreadX : UnreadY;
            numbers = false;
        }
    }
    // A row of the list that was never filled in holds neither x nor y.
    const bool filled = texts[0] || texts[1];
    if (filled && !texts[0]) unread |= MissingX;
    if (filled && !texts[1]) unread |= MissingY;
    if (const std::string* d = element->FindAttribute("d")) {
        const std::optional<long long> order = ReadInteger(*d);
        if (order) point.D = std::uint8_t(std::clamp<long long>(*order, 0, MaxDerivation));
        if (!order || *order != point.D) unread |= UnreadD;
    } else if (filled) {
        unread |= MissingD;
    }
    point.Valid = numbers;
    if (numbers) {
        point.SetX(values[0]);
        point.SetY(values[1]);
    }
    point.Unread = unread;
    return point;
}

void TInterpolation1DimModel::CountUnread(const TPoint& point, int sign) {
    if (point.Unread) unreadPoints_ = std::size_t(std::ptrdiff_t(unreadPoints_) + sign);
}

void TInterpolation1DimModel::SetUnread(TPoint& point, std::uint8_t unread) {
    CountUnread(point, -1);
    point.Unread = unread;
    CountUnread(point, 1);
}

void TInterpolation1DimModel::StoreValues(TPoint& point, const std::string& xText, const std::string& yText) {
    point.Element->SetAttribute("x", xText);
    point.Element->SetAttribute("y", yText);
    point.Element->SetAttribute("d", std::to_string(point.D));
    SetUnread(point, 0);
}

bool TInterpolation1DimModel::SetPointText(int row, const QString& xText, const QString& yText, int d) {
    TPoint& point = points_[std::size_t(row)];
    const std::uint8_t previousD = point.D;
    // The order counts at the next build even while x or y is not a number.
    point.D = ClampedDerivation(d);
    // Only numbers are stored: the attributes keep the last accepted texts.
    const std::string xTyped = xText.toStdString();
    const std::string yTyped = yText.toStdString();
    Extended x = 0;
    Extended y = 0;
    point.Valid = NumberText::ParseTyped(xTyped, x) && NumberText::ParseTyped(yTyped, y);
    if (point.Valid) {
        point.SetX(x);
        point.SetY(y);
        StoreValues(point, NumberText::TypedToStored(xTyped), NumberText::TypedToStored(yTyped));
    } else if (point.D != previousD) {
        // The order shown is the user's now, not the stored one.
        SetUnread(point, point.Unread & ~(UnreadD | MissingD));
    }
    emit PointsChanged(row, row);
    // Rebuilt either way: a point that stops holding numbers leaves the fit.
    Recompute();
    return point.Valid;
}

void TInterpolation1DimModel::MovePoint(int row, Extended x, Extended y, Extended xResolution,
                                        Extended yResolution) {
    TPoint& point = points_[std::size_t(row)];
    const std::string xText = NumberText::Within(x, xResolution / 2);
    const std::string yText = NumberText::Within(y, yResolution / 2);
    Extended xStored = 0;
    Extended yStored = 0;
    const bool read = NumberText::Parse(xText, xStored) && NumberText::Parse(yText, yStored);
    // Without a resolution the dragged values are kept exactly.
    point.SetX(read && xResolution > 0 ? xStored : x);
    point.SetY(read && yResolution > 0 ? yStored : y);
    point.Valid = true;
    StoreValues(point, xText, yText);
    emit PointsChanged(row, row);
    Recompute();
}

int TInterpolation1DimModel::AddEmptyPoint() {
    const int row = PointCount();
    emit PointsAboutToBeInserted(row, row);
    points_.CreateItem([](XML::TElement* element) { return ReadPoint(element); });
    emit PointsInserted(row, row);
    Recompute();
    return row;
}

int TInterpolation1DimModel::AddPoint(Extended x, Extended y, int d) {
    const int row = PointCount();
    emit PointsAboutToBeInserted(row, row);
    points_.CreateItem([d](XML::TElement* element) {
        TPoint point = ReadPoint(element);
        point.D = ClampedDerivation(d);
        return point;
    });
    emit PointsInserted(row, row);
    MovePoint(row, x, y);
    return row;
}

void TInterpolation1DimModel::DeletePoint(int row) {
    DeletePoints({row});
}

void TInterpolation1DimModel::DeletePoints(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [this](int row) { return row < 0 || row >= PointCount(); });
    if (rows.empty()) return;
    // From the last: the rows before keep their numbers.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        emit PointsAboutToBeRemoved(*row, *row);
        CountUnread(points_[std::size_t(*row)], -1);
        points_.DeleteItem(std::size_t(*row));
        emit PointsRemoved(*row, *row);
    }
    Recompute();
}

int TInterpolation1DimModel::AddPoints(std::span<const TPointText> points, bool replace) {
    const auto make = [&points](XML::TElement* element, std::size_t index) {
        const TPointText& values = points[index];
        element->SetAttribute("x", values.X);
        element->SetAttribute("y", values.Y);
        element->SetAttribute("d", std::to_string(ClampedDerivation(values.D)));
        return ReadPoint(element);
    };
    if (replace) {
        emit PointsAboutToBeReset();
        points_.ClearItems();
        unreadPoints_ = 0;
    }
    const int first = PointCount();
    const int last = first + int(points.size()) - 1;
    if (!replace && !points.empty()) emit PointsAboutToBeInserted(first, last);
    for (std::size_t index = 0; index < points.size(); ++index)
        points_.CreateItem([&](XML::TElement* element) { return make(element, index); });
    if (replace)
        emit PointsReset();
    else if (!points.empty())
        emit PointsInserted(first, last);
    Recompute();
    return first;
}

void TInterpolation1DimModel::Follow() {
    bool changed = false;
    const TSettings1D stored = TSettings1D::Load(*element_);
    if (!(stored == settings_)) {
        settings_ = stored;
        NewInterpolation();
        changed = true;
        emit SettingsChanged();
    }
    // Rows that went and came, then the values of the rows that stayed.
    const auto difference = points_.Compare();
    if (difference.Removes()) {
        const int first = int(difference.First), last = int(difference.RemovedEnd) - 1;
        emit PointsAboutToBeRemoved(first, last);
        for (std::size_t row = difference.First; row < difference.RemovedEnd; ++row)
            CountUnread(points_[row], -1);
        points_.RemoveItems(difference);
        emit PointsRemoved(first, last);
        changed = true;
    }
    if (difference.Inserts()) {
        const int first = int(difference.First), last = int(difference.InsertedEnd) - 1;
        emit PointsAboutToBeInserted(first, last);
        points_.InsertItems(difference, [this](XML::TElement* element) {
            TPoint point = ReadPoint(element);
            CountUnread(point, 1);
            return point;
        });
        emit PointsInserted(first, last);
        changed = true;
    }
    int firstChanged = -1, lastChanged = -1;
    for (int row = 0; row < PointCount(); ++row) {
        if (row == int(difference.First) && difference.Inserts()) row = int(difference.InsertedEnd);
        if (row >= PointCount()) break;
        TPoint& point = points_[std::size_t(row)];
        const TPoint stored = ReadPoint(point.Element);
        if (stored.SameValues(point)) continue;
        SetUnread(point, stored.Unread);
        point = stored;
        if (firstChanged < 0) firstChanged = row;
        lastChanged = row;
    }
    if (firstChanged >= 0) {
        emit PointsChanged(firstChanged, lastChanged);
        changed = true;
    }
    if (changed) Recompute();
}

// ---------------------------------------------------------------------------
// Settings

void TInterpolation1DimModel::SetSettings(const TSettings1D& settings) {
    TSettings1D taken = settings;
    // A boundary that is none of the table's keeps the boundary.
    if (BoundaryIndex(Boundaries1D(), taken.Boundary) < 0) taken.Boundary = settings_.Boundary;
    if (taken == settings_) return;
    taken.Store(*element_);
    settings_ = taken;
    NewInterpolation();
    Recompute();
    emit SettingsChanged();
}

void TInterpolation1DimModel::NewInterpolation() {
    // The objects on show stay until the build lands: views hold them.
    freshObject_ = true;
}

// ---------------------------------------------------------------------------
// Building

struct TInterpolation1DimModel::TSnapshot {
    TSettings1D settings;
    std::vector<TPoint> points; // the valid points in element order
    bool freshObject = false;
};

struct TInterpolation1DimModel::TOutcome {
    // The new interpolant, or null: the model keeps its object (a failed
    // build, no points) or takes a new empty one (freshObject).
    std::unique_ptr<TObject> f;
    std::unique_ptr<TObject> d1;
    std::unique_ptr<TObject> d2;
    std::unique_ptr<Analysis::TPieces> pieces;
    QString errorText;
    bool current = true;
    bool misses = false;
    std::optional<std::pair<Extended, Extended>> period;
    std::optional<TSmoothingSummary> smoothing;
};

namespace {

using TPoint = TInterpolation1DimModel::TPoint;

std::unique_ptr<TObject> NewObject(TMethod method) {
    const TMethodRow* row = MethodRow(method);
    return row ? row->Empty() : nullptr;
}

// Why a method that takes values only cannot use the points: the first one
// with an order d; empty when there is none.
QString RefusedOrders(const std::vector<TPoint>& points, const TMethodRow& row) {
    for (const TPoint& point : points)
        if (point.D != 0)
            return QString(
                       "The point at x=%1 has d=%2, but the method %3 takes values only: only the polynomial "
                       "takes derivative conditions!")
                .arg(QString::fromStdString(NumberText::Shown(point.X())))
                .arg(point.D)
                .arg(QString::fromUtf8(row.Caption));
    return {};
}

// f' and f'' of the interpolant, when it has them.
void Derive(const TObject* f, std::unique_ptr<TObject>& d1, std::unique_ptr<TObject>& d2) {
    d1 = f ? Derivative(*f, 1) : nullptr;
    d2 = f ? Derivative(*f, 2) : nullptr;
}

// The pieces of an interpolant with the settings' ends; a polynomial holds
// on the range of the points' x. None for an interpolant of other kinds.
std::unique_ptr<Analysis::TPieces> MakePieces(TObject* f, const std::vector<TPoint>& points,
                                              const TSettings1D& settings) {
    const auto* function = f ? Supports<MD::IFunction>(f) : nullptr;
    if (!function || points.empty()) return nullptr;
    const auto [low, high] = std::minmax_element(
        points.begin(), points.end(), [](const TPoint& a, const TPoint& b) { return a.X() < b.X(); });
    std::optional<Analysis::TPieces> pieces = Analysis::TPieces::of(*function, low->X(), high->X());
    if (!pieces) return nullptr;
    pieces->setExtrapolation(Analysis::TSide::Left, settings.ExtrapolateA);
    pieces->setExtrapolation(Analysis::TSide::Right, settings.ExtrapolateB);
    return std::make_unique<Analysis::TPieces>(std::move(*pieces));
}

// The order-th derivative of pieces as a function (0: f itself).
class TPiecesView : public TObject, public virtual MD::IFunction {
public:
    TPiecesView(const Analysis::TPieces& pieces, unsigned order) : pieces_(pieces), order_(order) {}
    Extended f(const Extended& x) const override {
        return order_ == 0 ? pieces_.f(x) : pieces_.derivative(order_, x);
    }
    TObject* getObject() override { return this; }
    void* getInterface(std::string_view identity) override {
        return identity == MD::IFunction::Identity ? static_cast<MD::IFunction*>(this) : nullptr;
    }

private:
    const Analysis::TPieces& pieces_;
    unsigned order_;
};

} // namespace

std::vector<TInterpolation1DimModel::TPoint> TInterpolation1DimModel::FitPoints() const {
    std::vector<TPoint> points;
    points.reserve(points_.ItemCount());
    for (const TPoint& point : points_.Items())
        if (point.Valid) points.push_back(point);
    return points;
}

bool TInterpolation1DimModel::LargeBuild(const TSnapshot& snapshot) {
    const TMethodRow* row = MethodRow(snapshot.settings.Method);
    return row && snapshot.points.size() >= row->WorkerFrom;
}

void TInterpolation1DimModel::Recompute() {
    // Even the snapshot of a huge list may fail: reported like a failed build,
    // never raised into the handler that asked.
    try {
        Schedule();
    } catch (const std::exception& error) {
        errorText_ = dynamic_cast<const std::bad_alloc*>(&error) ? QString(OutOfMemoryMessage)
                                                                 : QString::fromStdString(error.what());
        current_ = false;
        misses_ = false;
        smoothing_.reset();
        ResetEnds();
        objectD2_.reset();
        objectD1_.reset();
        emit Changed();
    }
}

void TInterpolation1DimModel::Schedule() {
    auto snapshot = std::make_shared<TSnapshot>();
    snapshot->settings = settings_;
    snapshot->points = FitPoints();
    snapshot->freshObject = freshObject_;
    recomputation_.Submit(
        [this, snapshot](TBuildControl& control) -> TRecomputation::TCommit {
            std::shared_ptr<TOutcome> outcome = Build(*snapshot, control);
            return [this, snapshot, outcome] { Apply(*snapshot, *outcome); };
        },
        LargeBuild(*snapshot));
}

void TInterpolation1DimModel::Apply(const TSnapshot& snapshot, TOutcome& outcome) {
    // The views of the pieces go before the pieces they refer to.
    ResetEnds();
    // A later method or boundary change asks for a fresh object again.
    if (snapshot.freshObject) {
        // The derivatives may be views of the object replaced here.
        objectD2_.reset();
        objectD1_.reset();
        objectF_ = NewObject(snapshot.settings.Method);
        freshObject_ = false;
    }
    if (outcome.f) {
        // Derivatives first: the old ones may be views of the old interpolant.
        objectD2_ = std::move(outcome.d2);
        objectD1_ = std::move(outcome.d1);
        objectF_ = std::move(outcome.f);
        pieces_ = std::move(outcome.pieces);
    } else {
        // The kept object (no points to build from) keeps its derivatives.
        Derive(objectF_.get(), objectD1_, objectD2_);
        pieces_ = MakePieces(objectF_.get(), snapshot.points, snapshot.settings);
    }
    errorText_ = outcome.errorText;
    current_ = outcome.current;
    misses_ = outcome.misses;
    period_ = outcome.period;
    smoothing_ = outcome.current ? outcome.smoothing : std::nullopt;
    if (!current_) {
        // Nothing stale is presented as the curve of these points.
        objectD2_.reset();
        objectD1_.reset();
        if (const TMethodRow* row = MethodRow(snapshot.settings.Method); row && row->Orders)
            objectF_ = row->Empty();
        pieces_.reset();
    }
    MakeEnds(snapshot.settings);
    emit Changed();
}

void TInterpolation1DimModel::ResetEnds() {
    endsD2_.reset();
    endsD1_.reset();
    endsF_.reset();
}

void TInterpolation1DimModel::MakeEnds(const TSettings1D& settings) {
    ResetEnds();
    // The settings the pieces were made with.
    if (!pieces_ || !settings.Extrapolates()) return;
    endsF_ = std::make_unique<TPiecesView>(*pieces_, 0);
    if (objectD1_) endsD1_ = std::make_unique<TPiecesView>(*pieces_, 1);
    if (objectD2_) endsD2_ = std::make_unique<TPiecesView>(*pieces_, 2);
}

std::unique_ptr<TObject> TInterpolation1DimModel::DerivativeOfOrder(unsigned order) const {
    if (!objectF_) return nullptr;
    std::unique_ptr<TObject> derivative = Derivative(*objectF_, order);
    if (derivative && endsF_) return std::make_unique<TPiecesView>(*pieces_, order);
    return derivative;
}

std::shared_ptr<TInterpolation1DimModel::TOutcome> TInterpolation1DimModel::Build(const TSnapshot& snapshot,
                                                                                  TBuildControl& control) {
    auto outcome = std::make_shared<TOutcome>();
    TOutcome& result = *outcome;
    const TBuildControlScope scope(control);
    const auto fail = [&result](const QString& message) {
        result.current = false;
        result.errorText = message;
        result.f.reset();
    };
    const TSettings1D& settings = snapshot.settings;
    const TMethodRow* row = MethodRow(settings.Method);
    try {
        control.checkCancelled();
        if (settings.UsesSlopes()) {
            for (auto [slope, name] : {std::pair{settings.SlopeA, "f'(a)"}, {settings.SlopeB, "f'(b)"}})
                if (!std::isfinite(slope)) {
                    fail(QString("The slope %1 is not a number!").arg(name));
                    return outcome;
                }
        }
        if (!row) return outcome;
        if (row->ValuesOnly)
            if (const QString refused = RefusedOrders(snapshot.points, *row); !refused.isEmpty()) {
                fail(refused);
                return outcome;
            }
        TFitInput input{.Boundary = settings.Boundary,
                        .SlopeA = settings.SlopeA,
                        .SlopeB = settings.SlopeB,
                        .Control = &control,
                        .Lambda = settings.SmoothingLambda()};
        MD::TBuffer buffer;
        TInterpolateInfo conditions;
        if (row->DistinctKnots) {
            std::vector<std::pair<Extended, Extended>> values;
            values.reserve(snapshot.points.size());
            for (const TPoint& point : snapshot.points)
                values.emplace_back(point.X(), point.Y());
            if (const std::optional<std::size_t> duplicate = FirstRepeatedX(values)) {
                // The interpolant stays the last successful one, not shown.
                fail("Point at x=" + QString::fromStdString(NumberText::Shown(values[*duplicate].first)) +
                     " already exists!");
                return outcome;
            }
            // One bulk build: the same buffer as adding the points one by one.
            buffer.setPoints(values);
            control.checkCancelled();
            const MD::TGrid& grid = buffer.getGrid();
            if (grid.count(0) == 0) return outcome;
            if (row->Period && settings.Boundary == Spline::bcPeriodic)
                result.period = std::pair{grid.get(0, 0), grid.get(0, grid.count(0) - 1)};
            input.Buffer = &buffer;
        }
        if (row->Orders) {
            conditions.reserve(snapshot.points.size());
            for (const TPoint& point : snapshot.points)
                conditions.push_back({point.X(), point.Y(), std::uint8_t(point.D)});
            input.Conditions = &conditions;
        }
        try {
            TFit fit = row->Make(input);
            if (!fit.Current) {
                fail(fit.Error);
                return outcome;
            }
            result.f = std::move(fit.F);
            result.errorText = fit.Error;
            result.smoothing = fit.Smoothing;
        } catch (const Exception& error) {
            if (control.isCancelled()) throw;
            fail(QString::fromStdString(error.message()));
            return outcome;
        }
        control.checkCancelled();
        Derive(result.f.get(), result.d1, result.d2);
        result.pieces = MakePieces(result.f.get(), snapshot.points, settings);
        if (result.errorText.isEmpty()) CheckResult(snapshot, result);
    } catch (const std::bad_alloc&) {
        fail(OutOfMemoryMessage);
    } catch (const std::exception& error) {
        fail(QString::fromStdString(error.what()));
    }
    return outcome;
}

namespace {

// Why a curve through the points is not finite. Its coefficients grow with
// the y over a power of the distances of the x (the first power for lines,
// the third for cubic pieces): two x closer than that allows (a subnormal
// distance, for one) give coefficients beyond the range of Extended although
// every number is small.
QString NotFiniteMessage(const std::vector<TInterpolation1DimModel::TPoint>& points, int power) {
    std::vector<Extended> xs;
    Extended scale = 0;
    for (const auto& point : points) {
        xs.push_back(point.X());
        scale = std::max(scale, std::fabs(point.Y()));
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 1; i < xs.size(); ++i) {
        const Extended gap = xs[i] - xs[i - 1];
        Extended growth = std::max(scale, 1.0L);
        for (int k = 0; k < power; ++k)
            growth /= gap;
        if (gap > 0 && (std::fpclassify(gap) == FP_SUBNORMAL || !std::isfinite(growth)))
            return "The curve is not finite: the points at x=" +
                   QString::fromStdString(NumberText::Shown(xs[i - 1])) +
                   " and x=" + QString::fromStdString(NumberText::Shown(xs[i])) + " are too close together!";
    }
    return "The curve is not finite: the numbers are too large!";
}

} // namespace

// A built interpolant is checked at its points: far from 0 for their spacing
// (or for a polynomial of high degree) it misses them although every step ran.
void TInterpolation1DimModel::CheckResult(const TSnapshot& snapshot, TOutcome& result) {
    const TFunction* f = Function(result.f);
    if (!f || snapshot.points.empty()) return;
    const TMethodRow* row = MethodRow(snapshot.settings.Method);
    // The values the curve takes at its points: derivative conditions are
    // none, and a periodic spline takes the first point's value at the last
    // knot (the tab says so), not the last point's own.
    std::vector<std::pair<Extended, Extended>> values;
    values.reserve(snapshot.points.size());
    for (const TPoint& point : snapshot.points)
        if (!(row->Orders && point.D != 0) && !(result.period && point.X() == result.period->second))
            values.emplace_back(point.X(), point.Y());
    const TKnotMiss miss = KnotMiss<Extended>(
        values.size(),
        [&values](std::size_t i, Extended& x, Extended& value) { std::tie(x, value) = values[i]; }, *f);
    if (!std::isfinite(miss.largest)) {
        result.current = false;
        result.errorText = NotFiniteMessage(snapshot.points, row->Growth);
    } else if (row->Interpolates && !miss.within()) {
        result.misses = true;
        result.errorText = row->Misses
                               ? row->Misses + QString::fromStdString(NumberText::Shown(miss.largest)) + "!"
                               : KnotMissMessage(miss.largest);
    }
}
