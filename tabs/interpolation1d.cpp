#include "interpolation1d.h"

#include "numberformat.h"
#include "sampling.h"
#include "xmlUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

const QColor FieldWhite(255, 255, 255);
const QColor FieldLightRed(255, 170, 170); // a field whose text is not a number
constexpr int UpperPanePosition = 312;     // splitter between graph and controls
constexpr int LeftPanePosition = 416;      // splitter between point list and settings
const QSize MinimumGraphSize(240, 160);    // the graph never collapses
const QSize MinimumListSize(280, 120);     // room for one point row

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

    Model = std::make_unique<TInterpolation1DimModel>(
        Element, TInterpolation1DimModel::TMethod(ui.ComboBox1->currentIndex()));
    connect(Model.get(), &TInterpolation1DimModel::Changed, this, [this] { ModelChanged(); });

    Points = new TPointListModel(*Model, this);
    pointList = new TPointListView(this);
    pointList->setObjectName(QStringLiteral("pointList"));
    ui.side3Layout->addWidget(pointList, 1);
    pointList->setMinimumSize(MinimumListSize);
    pointList->SetPointModel(Points);
    pointList->OnDelete = [this](int row) { DeleteClick(row); };
    AddButton = new QPushButton(QStringLiteral("Add fixed point"), this);
    AddButton->setObjectName(QStringLiteral("AddButton"));
    ui.side3Header->addWidget(AddButton);
    connect(AddButton, &QPushButton::clicked, this, [this] { AddClick(); });

    // One graph point per row, in row order; made in one go for a loaded file.
    graphPoints_.reserve(std::size_t(Points->rowCount()));
    RowsInserted(0, Points->rowCount() - 1);
    connect(Points, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { RowsInserted(first, last); });
    connect(Points, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                std::vector<TGraph2D::TRenderObj*> gone(graphPoints_.begin() + first,
                                                        graphPoints_.begin() + last + 1);
                graphPoints_.erase(graphPoints_.begin() + first, graphPoints_.begin() + last + 1);
                chart->Remove(gone); // destroyed here
            });
    connect(Points, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        chart->Remove(std::vector<TGraph2D::TRenderObj*>(graphPoints_.begin(), graphPoints_.end()));
        graphPoints_.clear();
    });
    connect(Points, &QAbstractItemModel::modelReset, this,
            [this] { RowsInserted(0, Points->rowCount() - 1); });
    connect(Points, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                RowsChanged(topLeft.row(), bottomRight.row());
            });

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
    const auto method = TInterpolation1DimModel::TMethod(ui.ComboBox1->currentIndex());
    ui.GroupBox1->setEnabled(method == TInterpolation1DimModel::TMethod::CubicSpline);
    EnableSlopeFields();
    // Linear pieces have no derivative curves to show.
    const bool derivatives = method != TInterpolation1DimModel::TMethod::Linear;
    ui.CheckBox2->setEnabled(derivatives);
    ui.CheckBox3->setEnabled(derivatives);
}

void TInterpolation1Dim::EnableSlopeFields() {
    const bool hermite = ui.ComboBox2->currentIndex() == Spline::bcHermite;
    // Only a change of state: re-enabling a field that has the focus would
    // take the focus away while the user types.
    if (ui.Edit1->isEnabled() != hermite) ui.Edit1->setEnabled(hermite);
    if (ui.Edit2->isEnabled() != hermite) ui.Edit2->setEnabled(hermite);
}

void TInterpolation1Dim::InterpolationChange() {
    EnableBoundaryBox();
    Model->SetMethod(TInterpolation1DimModel::TMethod(ui.ComboBox1->currentIndex()));
    // The order fields are enabled for the polynomial only.
    Points->MethodChanged();
}

void TInterpolation1Dim::BordaryChanged() {
    EnableSlopeFields();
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
    // After a failed build the model's interpolant belongs to other points:
    // no curve is drawn then.
    const bool current = Model->Current();
    for (auto [curve, function] :
         {std::pair{curveF, Model->F()}, {curveD1, Model->D1()}, {curveD2, Model->D2()}}) {
        curve->Buffer.clear();
        curve->Function = current ? function : nullptr;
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

// ---------------------------------------------------------------------------
// Points

TGraph2D::TMovePoint* TInterpolation1Dim::NewGraphPoint() {
    TGraph2D::TMovePoint* point = chart->Add<TGraph2D::TMovePoint>();
    point->Movable = true;
    point->OnMove = [this](TGraph2D::TMovePoint* sender) { PointMoved(sender); };
    return point;
}

void TInterpolation1Dim::RowsInserted(int first, int last) {
    if (last < first) return;
    // Rows are added at the end only (add button, import): the graph points
    // keep the order of the rows.
    for (int row = first; row <= last; ++row)
        graphPoints_.insert(graphPoints_.begin() + row, NewGraphPoint());
    RowsChanged(first, last);
}

void TInterpolation1Dim::RowsChanged(int first, int last) {
    bool moved = false;
    bool dragged = false;
    for (int row = first; row <= last; ++row) {
        TGraph2D::TMovePoint* point = graphPoints_[std::size_t(row)];
        const TInterpolation1DimModel::TPoint* values = Model->FindPoint(Points->Element(row));
        // A row that does not hold two numbers has no point in the graph.
        const bool valid = values && values->Valid;
        if (valid && (point->X != values->X || point->Y != values->Y)) {
            PlaceQuietly(point, values->X, values->Y);
            moved = true;
        }
        moved = moved || point->Visible != valid;
        point->Visible = valid;
        dragged = dragged || point->Dragging;
    }
    // A dragged point repaints with the drag; a typed one at the next paint.
    if (moved && !dragged) chart->Invalidate();
}

void TInterpolation1Dim::AddClick() {
    const int row = Points->AddRow();
    pointList->scrollTo(Points->index(row, TPointListModel::ColumnX));
}

void TInterpolation1Dim::DeleteClick(int row) {
    Points->RemoveRow(row);
}

void TInterpolation1Dim::PointMoved(TGraph2D::TMovePoint* sender) {
    const auto found = std::find(graphPoints_.begin(), graphPoints_.end(), sender);
    if (found == graphPoints_.end()) return;
    // A pixel's width in each direction: the stored decimals keep only the
    // digits that the drag resolved.
    const auto pixel = [](const TGraph2D::TAxis* axis) {
        return axis ? std::fabs(axis->PixelToValue(1) - axis->PixelToValue(0)) : Extended(0);
    };
    // The row shows the stored decimals; its graph point sits on them, within
    // the same pixel.
    Points->MovePoint(int(found - graphPoints_.begin()), sender->X, sender->Y, pixel(sender->XAxis),
                      pixel(sender->YAxis));
}

void TInterpolation1Dim::ImportPoints(std::span<const TInterpolation1DimModel::TPointText> points,
                                      bool replace) {
    if (replace)
        Points->ReplacePoints(points);
    else
        Points->AppendPoints(points);
}
