#include "interpolation1d.h"

#include "numberformat.h"
#include "sampling.h"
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
#include <utility>

namespace {

const QColor FieldWhite(255, 255, 255);
const QColor FieldLightRed(255, 170, 170); // a field whose text is not a number
constexpr int RowGap = 8;                  // between the x, y and d groups of a point row
constexpr int RowEndGap = 3;               // between the d field and the delete button
constexpr int UpperPanePosition = 312;     // splitter between graph and controls
constexpr int LeftPanePosition = 416;      // splitter between point list and settings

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
    XEdit->setText(QString::fromStdString(Element->GetAttribute("x")));
    YEdit->setText(QString::fromStdString(Element->GetAttribute("y")));
    DEdit->setValue(values.D);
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
        // The graph point follows the typed numbers without reporting a move.
        auto onMove = std::move(Point->OnMove);
        Point->OnMove = nullptr;
        Point->SetX(x);
        Point->SetY(y);
        Point->OnMove = std::move(onMove);
    }
    // The model reads the same texts with the same format; the order d counts
    // even while a field is not a number.
    if (Tab) Tab->Model->SetPointText(Element, XEdit->text(), YEdit->text(), DEdit->value());
}

void TPointItem::PointMoved(TGraph2D::TMovePoint* sender) {
    {
        const QSignalBlocker blockX(XEdit);
        const QSignalBlocker blockY(YEdit);
        XEdit->setText(FloatToStr(sender->X));
        YEdit->setText(FloatToStr(sender->Y));
    }
    SetFieldColour(XEdit, FieldWhite);
    SetFieldColour(YEdit, FieldWhite);
    if (Tab) Tab->Model->MovePoint(Element, sender->X, sender->Y);
}

void TPointItem::DeleteClick() {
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

    Model = std::make_unique<TInterpolation1DimModel>(
        Element, TInterpolation1DimModel::TMethod(ui.ComboBox1->currentIndex()));
    connect(Model.get(), &TInterpolation1DimModel::Changed, this, [this] { ModelChanged(); });

    pointList = new TExternalButDataClass(this);
    pointList->setObjectName(QStringLiteral("pointList"));
    ui.side3Layout->addWidget(pointList, 1);
    pointList->RegisterItemClass("POINT", DataItemClass<TPointItem>());
    pointList->NewItemTagName = "POINT";
    pointList->SetElement(Model->PointsElement());

    QPushButton* addButton = pointList->AddButton;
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
}

void TInterpolation1Dim::EnableBoundaryBox() {
    ui.GroupBox1->setEnabled(ui.ComboBox1->currentIndex() ==
                             int(TInterpolation1DimModel::TMethod::CubicSpline));
}

void TInterpolation1Dim::InterpolationChange() {
    EnableBoundaryBox();
    Model->SetMethod(TInterpolation1DimModel::TMethod(ui.ComboBox1->currentIndex()));
}

void TInterpolation1Dim::BordaryChanged() {
    const bool hermite = ui.ComboBox2->currentIndex() == Spline::bcHermite;
    ui.Edit1->setEnabled(hermite);
    ui.Edit2->setEnabled(hermite);
    Model->SetBoundary(ui.ComboBox2->currentIndex(), ReadField(ui.Edit1), ReadField(ui.Edit2));
}

void TInterpolation1Dim::visibilityChange() {
    curveF->Visible = ui.CheckBox1->isChecked();
    curveD1->Visible = ui.CheckBox2->isChecked();
    curveD2->Visible = ui.CheckBox3->isChecked();
    if (parentWidget()) chart->Redraw(TPaintOrigin::External);
}

bool TInterpolation1Dim::WriteSamples(std::ostream& out) const {
    Sampling::WriteCsv(out, *Model, chart->XAxes.front()->Min, chart->XAxes.front()->Max, SampleCount);
    return true;
}

void TInterpolation1Dim::ModelChanged() {
    // New functions: the samples of the old ones are no longer theirs.
    for (auto [curve, function] :
         {std::pair{curveF, Model->F()}, {curveD1, Model->D1()}, {curveD2, Model->D2()}}) {
        curve->Buffer.clear();
        curve->Function = function;
    }
    ui.Label5->setText(Model->ErrorText());
    const auto& period = Model->Period();
    periodStart->Visible = period.has_value();
    periodEnd->Visible = period.has_value();
    if (period) {
        periodStart->SetPosition(period->first);
        periodEnd->SetPosition(period->second);
    }
    visibilityChange();
}
