#include "interpolation1d.h"

#include "numberformat.h"
#include "sampling.h"
#include "tabstate.h"
#include "tabview.h"
#include "undo.h"
#include "xmlUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <cmath>
#include <limits>
#include <utility>

namespace {

const QColor FieldWhite(255, 255, 255);
const QColor FieldLightRed(255, 170, 170); // a field whose text is not a number
constexpr int RowGap = 8;                  // between the x, y and d groups of a point row
constexpr int RowEndGap = 3;               // between the d field and the delete button
constexpr int UpperPanePosition = 312;     // splitter between graph and controls
constexpr int LeftPanePosition = 416;      // splitter between point list and settings
const QSize MinimumGraphSize(240, 160);    // the graph never collapses
const QSize MinimumListSize(280, 120);     // room for one point row
const QString PeriodicHintText =
    QStringLiteral("periodic: the value at the last x is taken from the first point");
// The slope fields' text when the element stores none.
const std::string DefaultSlope = "0";

// Only the enabled looks: a disabled field keeps the style's grey.
void SetFieldColour(QLineEdit* edit, const QColor& colour) {
    QPalette colours = edit->palette();
    colours.setColor(QPalette::Active, QPalette::Base, colour);
    colours.setColor(QPalette::Inactive, QPalette::Base, colour);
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

// Moves a graph point without reporting the move to its owner.
void PlaceQuietly(TGraph2D::TMovePoint* point, Extended x, Extended y) {
    auto onMove = std::move(point->OnMove);
    point->OnMove = nullptr;
    point->SetX(x);
    point->SetY(y);
    point->OnMove = std::move(onMove);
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
    DEdit->setRange(0, TInterpolation1DimModel::MaxDerivation);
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

void TPointItem::ArrangeControls() {
    TDataItem::ArrangeControls();
    Row->setGeometry(0, 0, std::max(0, DeleteButton->x() - RowEndGap), height());
}

void TPointItem::ListChanged() {
    if (Point) return; // the graph point is made at the first linking only
    for (QWidget* widget = List; widget && !Tab; widget = widget->parentWidget())
        Tab = qobject_cast<TInterpolation1Dim*>(widget);
    if (!Tab) return;
    TInterpolation1DimModel& model = *Tab->Model;
    // Points of the loaded file are already the model's; an added one is new.
    const bool added = !model.FindPoint(Element);
    const TInterpolation1DimModel::TPoint& values = model.BindPoint(Element);
    Point = Tab->chart->Add<TGraph2D::TMovePoint>();
    Point->Movable = true;
    Point->X = values.X;
    Point->Y = values.Y;
    Tab->chart->Repaint();
    Point->Visible = values.Valid;
    XEdit->setText(FieldText(Element->GetAttribute("x")));
    YEdit->setText(FieldText(Element->GetAttribute("y")));
    DEdit->setValue(values.D);
    Tab->EnableDerivationField(this);
    Point->OnMove = [this](TGraph2D::TMovePoint* sender) { PointMoved(sender); };
    connect(XEdit, &QLineEdit::textChanged, this, [this] { EditsChanged(); });
    connect(YEdit, &QLineEdit::textChanged, this, [this] { EditsChanged(); });
    connect(DEdit, &QSpinBox::valueChanged, this, [this] { EditsChanged(); });
    if (added) {
        EditsChanged();
    } else {
        ReadField(XEdit);
        ReadField(YEdit);
    }
}

void TPointItem::EditsChanged() {
    const Extended x = ReadField(XEdit);
    const Extended y = ReadField(YEdit);
    if (Point && x == x && y == y) {
        // The graph point follows the typed numbers.
        PlaceQuietly(Point, x, y);
    }
    // An entry that does not hold two numbers has no point in the graph.
    if (Point) Point->Visible = x == x && y == y;
    // The model reads the same texts with the same format; the order d counts
    // even while a field is not a number.
    // Key strokes into the fields of one point, up to the next click, make one step.
    const Undo::TStep step(Element, "Edit Point", Element);
    if (Tab) Tab->Model->SetPointText(Element, XEdit->text(), YEdit->text(), DEdit->value());
}

void TPointItem::PointMoved(TGraph2D::TMovePoint* sender) {
    // A pixel's width in each direction: the stored decimals keep only the
    // digits that the drag resolved.
    const auto pixel = [](const TGraph2D::TAxis* axis) {
        return axis ? std::fabs(axis->PixelToValue(1) - axis->PixelToValue(0)) : Extended(0);
    };
    // The moves of one drag (press to release) make one step.
    const Undo::TStep step(Element, "Move Point", Element);
    if (Tab) {
        Tab->Model->MovePoint(Element, sender->X, sender->Y, pixel(sender->XAxis), pixel(sender->YAxis));
        // The point sits on the stored decimals, within the same pixel.
        const TInterpolation1DimModel::TPoint* stored = Tab->Model->FindPoint(Element);
        PlaceQuietly(sender, stored->X, stored->Y);
    }
    {
        const QSignalBlocker blockX(XEdit);
        const QSignalBlocker blockY(YEdit);
        XEdit->setText(FieldText(Element->GetAttribute("x")));
        YEdit->setText(FieldText(Element->GetAttribute("y")));
    }
    SetFieldColour(XEdit, FieldWhite);
    SetFieldColour(YEdit, FieldWhite);
}

void TPointItem::DeleteClick() {
    const Undo::TStep step(Element, "Delete Point");
    if (!DeleteItem()) return;
    if (!Tab) return;
    if (Point) Tab->chart->Remove(std::exchange(Point, nullptr)); // destroyed here
    Tab->Model->UnbindPoint(Element);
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
    // Panes keep their minimum sizes, so a small window keeps every control.
    chart->setMinimumSize(MinimumGraphSize);
    ui.PairSplitter1->setChildrenCollapsible(false);
    ui.PairSplitter2->setChildrenCollapsible(false);
    periodStart = chart->Add<TGraph2D::TBar>(1);
    periodEnd = chart->Add<TGraph2D::TBar>(1);
    curveF = chart->Add<TGraphFunction>();
    curveD1 = chart->Add<TGraphFunction>();
    curveD1->Style = lsDashed;
    curveD2 = chart->Add<TGraphFunction>();
    curveD2->Style = lsDotted;
    QPalette errorColours = ui.Label5->palette();
    errorColours.setColor(QPalette::WindowText, QColor(255, 0, 0));
    ui.Label5->setPalette(errorColours);
    ui.Label5->setText(QString());

    PeriodicHint = new QLabel(PeriodicHintText, ui.PairSplitterSide4);
    PeriodicHint->setObjectName(QStringLiteral("PeriodicHint"));
    PeriodicHint->setWordWrap(true);
    PeriodicHint->setVisible(false);
    ui.side4Layout->insertWidget(ui.side4Layout->indexOf(ui.Label5) + 1, PeriodicHint);

    Model = std::make_unique<TInterpolation1DimModel>(
        Element, TInterpolation1DimModel::TMethod(ui.ComboBox1->currentIndex()));
    LoadState();
    connect(Model.get(), &TInterpolation1DimModel::Changed, this, [this] { ModelChanged(); });
    connect(Model.get(), &TInterpolation1DimModel::ComputingChanged, this, [this] { ShowStatus(); });

    pointList = new TExternalButDataClass(this);
    pointList->setObjectName(QStringLiteral("pointList"));
    ui.side3Layout->addWidget(pointList, 1);
    pointList->setMinimumSize(MinimumListSize);
    pointList->RegisterItemClass("POINT", DataItemClass<TPointItem>());
    pointList->NewItemTagName = "POINT";
    pointList->SetElement(Model->PointsElement());

    QPushButton* addButton = pointList->AddButton;
    disconnect(addButton, &QPushButton::clicked, pointList, &TDataClass::AddClick);
    connect(addButton, &QPushButton::clicked, this, [this] {
        const Undo::TStep step(Element, "Add Point");
        pointList->AddClick();
    });
    addButton->setText(QStringLiteral("Add fixed point"));
    addButton->resize(addButton->sizeHint());
    ui.side3Header->addWidget(addButton);
    pointList->DeleteConfirmation.clear();

    connect(ui.ComboBox1, &QComboBox::currentIndexChanged, this, [this] { InterpolationChange(); });
    connect(ui.ComboBox2, &QComboBox::currentIndexChanged, this, [this] { BordaryChanged(); });
    connect(ui.Edit1, &QLineEdit::textChanged, this, [this] { BordaryChanged(); });
    connect(ui.Edit2, &QLineEdit::textChanged, this, [this] { BordaryChanged(); });
    for (QCheckBox* box : {ui.CheckBox1, ui.CheckBox2, ui.CheckBox3})
        connect(box, &QCheckBox::toggled, this, [this] { visibilityChange(); });

    EnableBoundaryBox();
    ModelChanged();
    // A tab opens with its stored view, else showing its data.
    if (!TabView::RestoreView(*chart, *Element)) TabView::ShowView(*chart, FittedView());
    openedView = TabView::GraphView(*chart);
    connect(chart, &TGraph2D::FitRequested, this, [this] { FitToData(); });
}

void TInterpolation1Dim::LoadState() {
    using namespace TabState;
    const std::optional<int> method = ChoiceIndex(MethodWords(), Element->GetAttribute(MethodAttribute));
    const std::optional<int> boundary =
        ChoiceIndex(BoundaryWords1D(), Element->GetAttribute(BoundaryAttribute));
    const std::string slopeA = Element->GetAttribute(SlopeAAttribute);
    const std::string slopeB = Element->GetAttribute(SlopeBAttribute);
    {
        const QSignalBlocker blockMethod(ui.ComboBox1);
        const QSignalBlocker blockBoundary(ui.ComboBox2);
        const QSignalBlocker blockA(ui.Edit1);
        const QSignalBlocker blockB(ui.Edit2);
        ui.ComboBox1->setCurrentIndex(method.value_or(int(TInterpolation1DimModel::TMethod::CubicSpline)));
        ui.ComboBox2->setCurrentIndex(boundary.value_or(Spline::bcNatural));
        ui.Edit1->setText(FieldText(slopeA.empty() ? DefaultSlope : slopeA));
        ui.Edit2->setText(FieldText(slopeB.empty() ? DefaultSlope : slopeB));
    }
    EnableBoundaryBox();
    // One rebuild for the method, boundary and slopes together.
    const auto chosen = TInterpolation1DimModel::TMethod(ui.ComboBox1->currentIndex());
    const Extended a = ReadField(ui.Edit1);
    const Extended b = ReadField(ui.Edit2);
    const bool sameSlopes = (a == Model->SlopeA() || (a != a && Model->SlopeA() != Model->SlopeA())) &&
                            (b == Model->SlopeB() || (b != b && Model->SlopeB() != Model->SlopeB()));
    if (chosen == Model->Method() && ui.ComboBox2->currentIndex() == Model->Boundary() && sameSlopes) return;
    if (chosen != Model->Method()) {
        const QSignalBlocker quiet(Model.get());
        Model->SetMethod(chosen);
    }
    Model->SetBoundary(ui.ComboBox2->currentIndex(), a, b);
}

void TInterpolation1Dim::StoreState() {
    using namespace TabState;
    StoreChoice(*Element, MethodAttribute, ChoiceWord(MethodWords(), ui.ComboBox1->currentIndex()),
                ChoiceWord(MethodWords(), int(TInterpolation1DimModel::TMethod::CubicSpline)));
    StoreChoice(*Element, BoundaryAttribute, ChoiceWord(BoundaryWords1D(), ui.ComboBox2->currentIndex()),
                ChoiceWord(BoundaryWords1D(), Spline::bcNatural));
    StoreChoice(*Element, SlopeAAttribute, StoredText(ui.Edit1->text()), DefaultSlope);
    StoreChoice(*Element, SlopeBAttribute, StoredText(ui.Edit2->text()), DefaultSlope);
}

ViewFit::TView TInterpolation1Dim::FittedView() const {
    return ViewFit::FitModel(*Model, ui.CheckBox2->isChecked(), ui.CheckBox3->isChecked());
}

void TInterpolation1Dim::FitToData() {
    TabView::ShowView(*chart, FittedView());
    chart->Redraw(TPaintOrigin::External);
}

void TInterpolation1Dim::StoreView() {
    TabView::StoreView(*Element, TabView::GraphView(*chart), FittedView(), openedView);
}

TGraph2D::TMovePoint* TInterpolation1Dim::PeriodicSeamPoint() const {
    const auto& period = Model->Period();
    if (Model->Method() != TInterpolation1DimModel::TMethod::CubicSpline || !Model->Current() || !period ||
        !(period->first < period->second))
        return nullptr;
    for (TDataItem* item = pointList ? pointList->First : nullptr; item; item = item->Next) {
        const auto* entry = static_cast<const TPointItem*>(item);
        const TInterpolation1DimModel::TPoint* point = Model->FindPoint(entry->Element);
        if (entry->Point && point && point->Valid && point->X == period->second) return entry->Point;
    }
    return nullptr;
}

void TInterpolation1Dim::EnableBoundaryBox() {
    const auto method = TInterpolation1DimModel::TMethod(ui.ComboBox1->currentIndex());
    ui.GroupBox1->setEnabled(method == TInterpolation1DimModel::TMethod::CubicSpline);
    EnableSlopeFields();
    // Linear pieces have no derivative curves to show.
    const bool derivatives = method != TInterpolation1DimModel::TMethod::Linear;
    ui.CheckBox2->setEnabled(derivatives);
    ui.CheckBox3->setEnabled(derivatives);
    for (TDataItem* item = pointList ? pointList->First : nullptr; item; item = item->Next)
        EnableDerivationField(static_cast<TPointItem*>(item));
}

void TInterpolation1Dim::EnableSlopeFields() {
    const bool hermite = ui.ComboBox2->currentIndex() == Spline::bcHermite;
    // Only a change of state: re-enabling a field that has the focus would
    // take the focus away while the user types.
    if (ui.Edit1->isEnabled() != hermite) ui.Edit1->setEnabled(hermite);
    if (ui.Edit2->isEnabled() != hermite) ui.Edit2->setEnabled(hermite);
}

void TInterpolation1Dim::EnableDerivationField(TPointItem* item) {
    // Only the polynomial reads the orders; the value is kept.
    item->DEdit->setEnabled(ui.ComboBox1->currentIndex() ==
                            int(TInterpolation1DimModel::TMethod::Polynomial));
}

void TInterpolation1Dim::InterpolationChange() {
    const Undo::TStep step(Element, "Change Method");
    EnableBoundaryBox();
    StoreState();
    Model->SetMethod(TInterpolation1DimModel::TMethod(ui.ComboBox1->currentIndex()));
}

void TInterpolation1Dim::BordaryChanged() {
    const Undo::TStep step(Element, "Change Boundary", &ui.GroupBox1);
    EnableSlopeFields();
    StoreState();
    Model->SetBoundary(ui.ComboBox2->currentIndex(), ReadField(ui.Edit1), ReadField(ui.Edit2));
}

void TInterpolation1Dim::visibilityChange() {
    curveF->Visible = ui.CheckBox1->isChecked();
    curveD1->Visible = ui.CheckBox2->isChecked();
    curveD2->Visible = ui.CheckBox3->isChecked();
    if (parentWidget()) chart->Redraw(TPaintOrigin::External);
}

void TInterpolation1Dim::ShowStatus() {
    // The curves of the previous build stay on show meanwhile.
    ui.Label5->setText(Model->Computing() ? QStringLiteral("computing…") : Model->ErrorText());
}

bool TInterpolation1Dim::WriteSamples(std::ostream& out) const {
    Model->WaitForResult();
    Sampling::WriteCsv(out, *Model, chart->XAxes.front()->Min, chart->XAxes.front()->Max, SampleCount);
    return true;
}

void TInterpolation1Dim::TakeViewState(const TGuiTab& previous) {
    const auto* other = qobject_cast<const TInterpolation1Dim*>(&previous);
    if (!other) return;
    // Method, boundary and slopes come from the element, as the history left it.
    ui.CheckBox1->setChecked(other->ui.CheckBox1->isChecked());
    ui.CheckBox2->setChecked(other->ui.CheckBox2->isChecked());
    ui.CheckBox3->setChecked(other->ui.CheckBox3->isChecked());
    CopyAxisRanges(*chart, *other->chart);
    chart->Redraw(TPaintOrigin::External);
}

void TInterpolation1Dim::ModelChanged() {
    // New functions: the samples of the old ones are no longer theirs.
    // After a failed build the model's interpolant belongs to other points:
    // no curve is drawn then.
    const bool current = Model->Current();
    for (auto [curve, function] :
         {std::pair{curveF, Model->F()}, {curveD1, Model->D1()}, {curveD2, Model->D2()}}) {
        curve->Buffer.clear();
        curve->Function = current ? function : nullptr;
    }
    ShowStatus();
    const auto& period = Model->Period();
    periodStart->Visible = period.has_value();
    periodEnd->Visible = period.has_value();
    if (period) {
        periodStart->SetPosition(period->first);
        periodEnd->SetPosition(period->second);
    }
    // The periodic spline takes the last knot's value from the first point.
    TGraph2D::TMovePoint* seam = PeriodicSeamPoint();
    for (TDataItem* item = pointList ? pointList->First : nullptr; item; item = item->Next)
        if (TGraph2D::TMovePoint* point = static_cast<TPointItem*>(item)->Point)
            point->Hollow = point == seam;
    PeriodicHint->setVisible(seam != nullptr);
    visibilityChange();
}
