#include "interpolation1d.h"

#include "exception.h"
#include "poly.h"
#include "xmlUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <limits>

namespace {

using MD = Multidimensional<Extended, Extended>;

const QColor FieldWhite(255, 255, 255);
const QColor FieldLightRed(255, 170, 170); // a field whose text is not a number
constexpr int RowGap = 8;                  // between the x, y and d groups of a point row
constexpr int RowEndGap = 3;               // between the d field and the delete button
constexpr int UpperPanePosition = 312;     // splitter between graph and controls
constexpr int LeftPanePosition = 416;      // splitter between point list and settings
constexpr int MaxDerivation = 100;

void SetFieldColour(QLineEdit* edit, const QColor& colour) {
    QPalette colours = edit->palette();
    colours.setColor(QPalette::Base, colour);
    edit->setPalette(colours);
}

// Reads a field with the program-wide number format and colours it: white for
// a number, light red otherwise. NaN when the text is not a number.
Extended ReadField(QLineEdit* edit) {
    Extended value = 0;
    const bool ok = TryStrToFloat(edit->text(), value);
    SetFieldColour(edit, ok ? FieldWhite : FieldLightRed);
    return ok ? value : std::numeric_limits<Extended>::quiet_NaN();
}

// The object behind an interface that the caller owns; the interface pointer
// is given up, the object is freed through the returned owner.
template <class I> std::unique_ptr<TObject> TakeObject(std::unique_ptr<I> function) {
    TObject* object = function->getObject();
    function.release();
    return std::unique_ptr<TObject>(object);
}

} // namespace

void RegisterInterpolation1Dim() {
    TGuiTab::RegisterGuiType(
        "1D interpolation",
        "Allows to apply several interpolation techniques to a onedimensional set of points.",
        GuiTabClass<TInterpolation1Dim>());
}

// ---------------------------------------------------------------------------
// TPointItem

TPointItem::TPointItem(XML::TElement* element) : TDataItem(element) {
    EditButton->setEnabled(false);
    Row = new QWidget(this);
    auto* row = new QHBoxLayout(Row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    XLabel = new QLabel(QStringLiteral("x: "), Row);
    XEdit = new QLineEdit(QStringLiteral("0"), Row);
    YLabel = new QLabel(QStringLiteral("y: "), Row);
    YEdit = new QLineEdit(QStringLiteral("0"), Row);
    DLabel = new QLabel(QStringLiteral("d: "), Row);
    DEdit = new QSpinBox(Row);
    DEdit->setRange(0, MaxDerivation);
    DEdit->setSingleStep(1);
    DEdit->setValue(0);
    // Equal stretch keeps the x and y fields equally wide at every size.
    row->addWidget(XLabel, 0, Qt::AlignVCenter);
    row->addWidget(XEdit, 1);
    row->addSpacing(RowGap);
    row->addWidget(YLabel, 0, Qt::AlignVCenter);
    row->addWidget(YEdit, 1);
    row->addSpacing(RowGap);
    row->addWidget(DLabel, 0, Qt::AlignVCenter);
    row->addWidget(DEdit);
    XLabel->setObjectName(QStringLiteral("XLabel"));
    YLabel->setObjectName(QStringLiteral("YLabel"));
    DLabel->setObjectName(QStringLiteral("DLabel"));
    XEdit->setObjectName(QStringLiteral("XEdit"));
    YEdit->setObjectName(QStringLiteral("YEdit"));
    DEdit->setObjectName(QStringLiteral("DEdit"));
    resize(width(), Row->sizeHint().height());
    ArrangeControls();
}

TPointItem::~TPointItem() {
    delete Point;
}

void TPointItem::ArrangeControls() {
    TDataItem::ArrangeControls();
    Row->setGeometry(0, 0, std::max(0, DeleteButton->x() - RowEndGap), height());
}

void TPointItem::ListChanged() {
    if (Point) return; // the graph point is made at the first linking only
    for (QWidget* widget = List; widget && !Tab; widget = widget->parentWidget())
        Tab = qobject_cast<TInterpolation1Dim*>(widget);
    if (!Tab) return;
    Point = new TGraph2D::TMovePoint(Tab->chart);
    Point->Movable = true;
    Point->OnMove = [this](TGraph2D::TMovePoint* sender) { PointMoved(sender); };
    Tab->chart->Repaint();
    XEdit->setText(QString::fromStdString(Element->GetAttribute("x")));
    YEdit->setText(QString::fromStdString(Element->GetAttribute("y")));
    bool isInteger = false;
    const int derivation = QString::fromStdString(Element->GetAttribute("d")).toInt(&isInteger, 10);
    DEdit->setValue(isInteger ? derivation : 0); // the spin box keeps it within 0 .. 100
    connect(XEdit, &QLineEdit::textChanged, this, [this] { EditsChanged(XEdit); });
    connect(YEdit, &QLineEdit::textChanged, this, [this] { EditsChanged(YEdit); });
    connect(DEdit, &QSpinBox::valueChanged, this, [this] { EditsChanged(DEdit); });
    EditsChanged(nullptr);
}

void TPointItem::EditsChanged(const void* sender) {
    const Extended x = ReadField(XEdit);
    const Extended y = ReadField(YEdit);
    if (x != x || y != y) return; // a field is not a number: nothing is stored
    if (sender != Point && Point) {
        auto onMove = std::move(Point->OnMove);
        Point->OnMove = nullptr;
        Point->SetX(x);
        Point->SetY(y);
        Point->OnMove = std::move(onMove);
    }
    Element->SetAttribute("x", XEdit->text().toStdString());
    Element->SetAttribute("y", YEdit->text().toStdString());
    Element->SetAttribute("d", std::to_string(DEdit->value()));
    if (Tab) Tab->Recompute();
}

void TPointItem::PointMoved(TGraph2D::TMovePoint* sender) {
    {
        const QSignalBlocker blockX(XEdit);
        const QSignalBlocker blockY(YEdit);
        XEdit->setText(FloatToStr(sender->X));
        YEdit->setText(FloatToStr(sender->Y));
    }
    EditsChanged(Point);
}

void TPointItem::DeleteClick() {
    if (!DeleteItem()) return;
    if (Point) Point->Visible = false;
    if (Tab) Tab->Recompute();
}

// ---------------------------------------------------------------------------
// TInterpolation1Dim

TInterpolation1Dim::TInterpolation1Dim(QWidget* owner, XML::TElement* element) : TGuiTab(owner, element) {
    ui.setupUi(this);
    ui.PairSplitter1->setSizes({UpperPanePosition, height() - UpperPanePosition});
    ui.PairSplitter2->setSizes({LeftPanePosition, width() - LeftPanePosition});

    chart = TGraph2D::NewGraph(this);
    chart->setObjectName(QStringLiteral("chart"));
    ui.side1Layout->addWidget(chart);
    periodStart = new TGraph2D::TBar(chart, 1);
    periodEnd = new TGraph2D::TBar(chart, 1);
    curveF = new TGraphFunction(chart);
    curveD1 = new TGraphFunction(chart);
    curveD1->Style = lsDashed;
    curveD2 = new TGraphFunction(chart);
    curveD2->Style = lsDotted;
    QPalette errorColours = ui.Label5->palette();
    errorColours.setColor(QPalette::WindowText, QColor(255, 0, 0));
    ui.Label5->setPalette(errorColours);
    ui.Label5->setText(QString());

    pointList = new TExternalButDataClass(this);
    pointList->setObjectName(QStringLiteral("pointList"));
    ui.side3Layout->addWidget(pointList, 1);
    pointList->RegisterItemClass("POINT", DataItemClass<TPointItem>());
    pointList->NewItemTagName = "POINT";

    XML::TElement* points = Element->FindElement("POINTS", 0);
    if (!points) points = Element->AddChild(std::make_unique<XML::TElement>("POINTS"));
    try {
        pointList->SetElement(points);
    } catch (...) {
        // The entries made so far hold points of the graph, which Qt would
        // destroy first while unwinding the frame: the list must go before.
        delete pointList;
        throw;
    }

    QPushButton* addButton = pointList->AddButton;
    addButton->setText(QStringLiteral("Add fixed point"));
    addButton->resize(addButton->sizeHint());
    ui.side3Header->addWidget(addButton);
    pointList->DeleteConfirmation.clear();

    connect(ui.ComboBox1, &QComboBox::currentIndexChanged, this,
            [this] { InterpolationChange(ui.ComboBox1); });
    connect(ui.ComboBox2, &QComboBox::currentIndexChanged, this, [this] { BordaryChanged(ui.ComboBox2); });
    connect(ui.Edit1, &QLineEdit::textChanged, this, [this] { BordaryChanged(ui.Edit1); });
    connect(ui.Edit2, &QLineEdit::textChanged, this, [this] { BordaryChanged(ui.Edit2); });
    for (QCheckBox* box : {ui.CheckBox1, ui.CheckBox2, ui.CheckBox3})
        connect(box, &QCheckBox::toggled, this, [this, box] { visibilityChange(box); });

    InterpolationChange(this);
}

TInterpolation1Dim::~TInterpolation1Dim() {
    for (auto [curve, holder] : {std::pair{curveD2, &objectD2}, {curveD1, &objectD1}, {curveF, &objectF}})
        SetCurveFunction(curve, *holder, nullptr);
    // The entries destroy their graph points, so the list goes before the
    // graph. The graph dies with the tab: its hit map need not be searched
    // for every point that leaves it (it is rebuilt by every paint anyway).
    chart->HitMap.clear();
    delete pointList;
}

void TInterpolation1Dim::SetCurveFunction(TGraphFunction* curve, std::unique_ptr<TObject>& holder,
                                          std::unique_ptr<TObject> object) {
    curve->Buffer.clear();
    curve->Function = object ? Supports<TFunction>(object.get()) : nullptr;
    holder = std::move(object);
}

void TInterpolation1Dim::InterpolationChange(const void* /*sender*/) {
    SetCurveFunction(curveD2, objectD2, nullptr);
    SetCurveFunction(curveD1, objectD1, nullptr);
    SetCurveFunction(curveF, objectF, nullptr);
    ui.GroupBox1->setEnabled(false);
    switch (ui.ComboBox1->currentIndex()) {
    case 0:
        SetCurveFunction(curveF, objectF, std::make_unique<TLinear<Extended, Extended>>());
        break;
    case 1:
        SetCurveFunction(curveF, objectF, std::make_unique<Spline::TCubicC2>());
        ui.GroupBox1->setEnabled(true);
        break;
    case 2:
        SetCurveFunction(curveF, objectF, std::make_unique<TPolynom>(0));
        break;
    default:
        break;
    }
    Recompute();
}

void TInterpolation1Dim::BordaryChanged(const void* /*sender*/) {
    const bool hermite = ui.ComboBox2->currentIndex() == Spline::bcHermite;
    ui.Edit1->setEnabled(hermite);
    ui.Edit2->setEnabled(hermite);
    slopeA = ReadField(ui.Edit1);
    slopeB = ReadField(ui.Edit2);
    const int index = ui.ComboBox2->currentIndex();
    if (index >= Spline::bcNatural && index <= Spline::bcNotAKnot) boundary = Spline::TBoundary(index);
    InterpolationChange(this);
}

void TInterpolation1Dim::visibilityChange(const void* /*sender*/) {
    curveF->Visible = ui.CheckBox1->isChecked();
    curveD1->Visible = ui.CheckBox2->isChecked();
    curveD2->Visible = ui.CheckBox3->isChecked();
    if (parentWidget()) chart->Redraw(this);
}

void TInterpolation1Dim::Recompute() {
    ui.Label5->setText(QString());
    periodStart->Visible = false;
    periodEnd->Visible = false;
    if (!curveF->Function) return;
    if (dynamic_cast<TPolynom*>(objectF.get()))
        FitPolynomial();
    else if (Supports<MD::IInterpolation>(objectF.get()))
        InterpolateGrid();
    else
        throw Exception("Cannot interpolate!");

    SetCurveFunction(curveD1, objectD1, nullptr);
    SetCurveFunction(curveD2, objectD2, nullptr);
    if (auto* analytic = Supports<Analysis::IFunction>(objectF.get())) {
        SetCurveFunction(curveD1, objectD1, TakeObject(analytic->derive()));
        if (auto* first = Supports<Analysis::IFunction>(objectD1.get()))
            SetCurveFunction(curveD2, objectD2, TakeObject(first->derive()));
    }
    visibilityChange(nullptr);
}

void TInterpolation1Dim::FitPolynomial() {
    TInterpolateInfo conditions;
    for (TDataItem* item = pointList->First; item; item = item->Next) {
        auto* point = static_cast<TPointItem*>(item);
        conditions.push_back({point->Point->X, point->Point->Y, std::uint8_t(point->DEdit->value())});
    }
    SetCurveFunction(curveF, objectF, nullptr);
    try {
        SetCurveFunction(curveF, objectF, TPolynom::interpolate(conditions));
    } catch (const Exception& error) {
        ui.Label5->setText(QString::fromStdString(error.message()));
        SetCurveFunction(curveF, objectF, std::make_unique<TPolynom>(0));
    }
}

void TInterpolation1Dim::InterpolateGrid() {
    MD::TBuffer buffer;
    for (TDataItem* item = pointList->First; item; item = item->Next) {
        const TGraph2D::TMovePoint* point = static_cast<TPointItem*>(item)->Point;
        if (!buffer.addPoint(point->X, point->Y)) {
            // The curves keep the last successful interpolation.
            ui.Label5->setText("Point at x=" + FloatToStr(point->X, CurrentNumberFormat()) +
                               " already exists!");
            return;
        }
    }
    const MD::TGrid& grid = buffer.getGrid();
    if (grid.count(0) == 0) return;
    if (boundary == Spline::bcPeriodic) {
        periodStart->SetPosition(grid.get(0, 0));
        periodStart->Visible = true;
        periodEnd->SetPosition(grid.get(0, grid.count(0) - 1));
        periodEnd->Visible = true;
    }
    try {
        if (auto* spline = dynamic_cast<Spline::TCubicC2*>(objectF.get()))
            spline->interpolate(buffer, grid, boundary, slopeA, slopeB);
        else
            Supports<MD::IInterpolation>(objectF.get())->interpolate(buffer, grid);
    } catch (const Exception& error) {
        ui.Label5->setText(QString::fromStdString(error.message()));
    }
}
