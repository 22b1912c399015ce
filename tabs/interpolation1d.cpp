#include "tabs/interpolation1d.h"

#include "ui_Interpolation1Dim.h"

#include "base/numbertext.h"
#include "model/pointimport.h"
#include "model/sampling.h"
#include "model/tabstate.h"
#include "model/undo.h"
#include "scenes/tabview.h"
#include "tabs/analysispanel.h"
#include "tabs/extrapolationboxes.h"
#include "tabs/smoothingcontrols.h"
#include "uibase/dialogs.h"
#include "xml/xmlUtil.h"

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
const QString PeriodicHintText =
    QStringLiteral("periodic: the value at the last x is taken from the first point");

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
    const bool ok = NumberText::ParseTyped(edit->text().toStdString(), value);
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
// TInterpolation1Dim

TInterpolation1Dim::TInterpolation1Dim(QWidget* owner, XML::TElement* element)
    : TGuiTab(owner, element), ui(std::make_unique<Ui::Interpolation1Dim>()) {
    ui->setupUi(this);
    ui->PairSplitter1->setSizes({UpperPanePosition, height() - UpperPanePosition});
    ui->PairSplitter2->setSizes({LeftPanePosition, width() - LeftPanePosition});

    chart = TGraph2D::NewGraph(this);
    chart->setObjectName(QStringLiteral("chart"));
    ui->side1Layout->addWidget(chart);
    // Panes keep their minimum sizes, so a small window keeps every control.
    chart->setMinimumSize(MinimumGraphSize);
    ui->PairSplitter1->setChildrenCollapsible(false);
    ui->PairSplitter2->setChildrenCollapsible(false);
    // The graph as quovara-cli render draws it too; its points share one
    // handler of their moves.
    Scene = std::make_unique<TScene1D>(*chart, [this](TGraph2D::TMovePoint* sender) { PointMoved(sender); });
    periodStart = Scene->PeriodStart;
    periodEnd = Scene->PeriodEnd;
    curveF = Scene->CurveF;
    curveD1 = Scene->CurveD1;
    curveD2 = Scene->CurveD2;
    QPalette errorColours = ui->Label5->palette();
    errorColours.setColor(QPalette::WindowText, QColor(255, 0, 0));
    ui->Label5->setPalette(errorColours);
    ui->Label5->setText(QString());

    PeriodicHint = new QLabel(PeriodicHintText, ui->PairSplitterSide4);
    PeriodicHint->setObjectName(QStringLiteral("PeriodicHint"));
    PeriodicHint->setWordWrap(true);
    PeriodicHint->setVisible(false);
    ui->side4Layout->insertWidget(ui->side4Layout->indexOf(ui->Label5) + 1, PeriodicHint);

    Smoothing = new TSmoothingControls(ui->PairSplitterSide4);
    Smoothing->setVisible(false);
    ui->side4Layout->insertWidget(ui->side4Layout->indexOf(ui->GroupBox1) + 1, Smoothing);
    connect(Smoothing, &TSmoothingControls::SliderMoved, this, [this] { SmoothingChanged(true); });
    connect(Smoothing, &TSmoothingControls::AutomaticToggled, this, [this] { SmoothingChanged(false); });

    for (const TMethodRow& row : MethodTable())
        ui->ComboBox1->addItem(QString::fromUtf8(row.Caption));
    for (const TBoundaryRow& row : Boundaries1D())
        ui->ComboBox2->addItem(QString::fromUtf8(row.Caption));
    ExtrapolationBoxes = new TExtrapolationBoxes(ui->PairSplitterSide4);
    ui->side4Layout->insertWidget(ui->side4Layout->indexOf(ui->GroupBox1) + 1, ExtrapolationBoxes);
    // The settings the element stores, built once.
    Model = std::make_unique<TInterpolation1DimModel>(Element, TSettings1D::Load(*Element));
    CurveAnalysis = std::make_unique<TAnalysisModel>(*Model);
    AnalysisPanel = new TAnalysisPanel(*CurveAnalysis, ui->PairSplitterSide4);
    ui->side4Layout->addWidget(AnalysisPanel);
    connect(CurveAnalysis.get(), &TAnalysisModel::Changed, this, [this] { AnalysisChanged(); });
    connect(ExtrapolationBoxes, &TExtrapolationBoxes::Changed, this, [this] { ExtrapolationChanged(); });
    // A bound's handle dragged on the graph is typed into its field.
    Scene->SetBoundsHandler(
        [this](TGraph2D::TMovePoint* handle) { AnalysisPanel->SetBound(int(handle->Tag), handle->X); });
    ShowSettings();
    connect(Model.get(), &TInterpolation1DimModel::Changed, this, [this] { ModelChanged(); });
    connect(Model.get(), &TInterpolation1DimModel::SettingsChanged, this, [this] { ShowSettings(); });
    connect(Model.get(), &TInterpolation1DimModel::ComputingChanged, this, [this] { ShowStatus(); });

    Points = new TPointListModel(*Model, this);
    pointList = new TPointListView(this);
    pointList->setObjectName(QStringLiteral("pointList"));
    ui->side3Layout->addWidget(pointList, 1);
    pointList->setMinimumSize(MinimumListSize);
    pointList->SetPointModel(Points);
    pointList->OnDelete = [this](int row) { DeleteClick(row); };
    pointList->OnDeleteRows = [this](const std::vector<int>& rows) { DeleteRows(rows); };
    pointList->OnPasteRows = [this](const QString& text) { PasteRows(text); };
    AddButton = new QPushButton(QStringLiteral("Add fixed point"), this);
    AddButton->setObjectName(QStringLiteral("AddButton"));
    ui->side3Header->addWidget(AddButton);
    connect(AddButton, &QPushButton::clicked, this, [this] { AddClick(); });

    // One graph point per row, in row order; made in one go for a loaded file.
    Scene->InsertPoints(*Model, 0, Model->PointCount() - 1);
    using TModel = TInterpolation1DimModel;
    connect(Model.get(), &TModel::PointsInserted, this,
            [this](int first, int last) { Scene->InsertPoints(*Model, first, last); });
    connect(Model.get(), &TModel::PointsAboutToBeRemoved, this,
            [this](int first, int last) { Scene->RemovePoints(first, last); });
    connect(Model.get(), &TModel::PointsAboutToBeReset, this, [this] { Scene->RemoveAllPoints(); });
    connect(Model.get(), &TModel::PointsReset, this,
            [this] { Scene->InsertPoints(*Model, 0, Model->PointCount() - 1); });
    connect(Model.get(), &TModel::PointsChanged, this,
            [this](int first, int last) { RowsChanged(first, last); });

    connect(ui->ComboBox1, &QComboBox::currentIndexChanged, this, [this] { InterpolationChange(); });
    connect(ui->ComboBox2, &QComboBox::currentIndexChanged, this, [this] { BordaryChanged(); });
    connect(ui->Edit1, &QLineEdit::textChanged, this, [this] { BordaryChanged(); });
    connect(ui->Edit2, &QLineEdit::textChanged, this, [this] { BordaryChanged(); });
    for (QCheckBox* box : {ui->CheckBox1, ui->CheckBox2, ui->CheckBox3})
        connect(box, &QCheckBox::toggled, this, [this] { visibilityChange(); });

    ModelChanged();
    AnalysisChanged();
    // A tab opens with its stored view, else showing its data.
    if (!TabView::RestoreView(*chart, *Element)) TabView::ShowView(*chart, FittedView());
    FitDerivatives();
    openedView = {TabView::GraphView(*chart)};
    connect(chart, &TGraph2D::FitRequested, this, [this] { FitToData(); });
    chart->PointerValues = [this](Extended x, Extended) { return ValuesAt(x); };
}

TInterpolation1Dim::~TInterpolation1Dim() = default;

void TInterpolation1Dim::ShowSettings() {
    // The controls show the model's settings; their handlers find them equal.
    const TSettings1D& settings = Model->Settings();
    const bool wasShowing = std::exchange(showingSettings_, true);
    ui->ComboBox1->setCurrentIndex(int(settings.Method));
    ui->ComboBox2->setCurrentIndex(BoundaryIndex(Boundaries1D(), settings.Boundary));
    // A field keeps what the user typed while it reads as the slope in use.
    for (auto [edit, slope] : {std::pair{ui->Edit1, settings.SlopeA}, {ui->Edit2, settings.SlopeB}}) {
        const Extended shown = ReadField(edit);
        if (!(shown == slope || (std::isnan(shown) && std::isnan(slope))))
            edit->setText(QString::fromStdString(NumberText::Shown(NumberText::Shortest(slope))));
        ReadField(edit);
    }
    Smoothing->ShowSettings(settings);
    ExtrapolationBoxes->Show(settings);
    showingSettings_ = wasShowing;
    EnableBoundaryBox();
}

TSettings1D TInterpolation1Dim::ChosenSettings() const {
    TSettings1D settings = Model->Settings();
    const int method = ui->ComboBox1->currentIndex();
    if (method >= 0 && std::size_t(method) < MethodTable().size())
        settings.Method = MethodTable()[std::size_t(method)].Method;
    const int boundary = ui->ComboBox2->currentIndex();
    if (boundary >= 0 && std::size_t(boundary) < Boundaries1D().size())
        settings.Boundary = Boundaries1D()[std::size_t(boundary)].Boundary;
    settings.SlopeA = ReadField(ui->Edit1);
    settings.SlopeB = ReadField(ui->Edit2);
    Smoothing->ChosenSettings(settings);
    ExtrapolationBoxes->Take(settings);
    return settings;
}

ViewFit::TView TInterpolation1Dim::FittedView() const {
    return Scene->FittedView(*Model);
}

void TInterpolation1Dim::FitToData() {
    TabView::ShowView(*chart, FittedView());
    FitDerivatives();
    chart->Redraw(TPaintOrigin::External);
}

void TInterpolation1Dim::FitDerivatives() {
    derivativesUnfitted_ = Model->Computing();
    if (!derivativesUnfitted_) Scene->FitDerivativeAxis(*Model);
}

QString TInterpolation1Dim::ValuesAt(Extended x) const {
    if (!Model->Current() || Model->Computing()) return {};
    QStringList values;
    for (const auto& [name, function] :
         {std::pair{"f", Model->F()}, {"f'", Model->D1()}, {"f''", Model->D2()}})
        if (function)
            values << QStringLiteral("%1 = %2").arg(
                QLatin1String(name), QString::fromStdString(NumberText::Shown(function->f(x), 10)));
    return values.join(QStringLiteral("   "));
}

void TInterpolation1Dim::StoreView(bool write) {
    TabView::StoreView(*Element, TabView::GraphView(*chart), FittedView(), openedView, write);
}

void TInterpolation1Dim::EnableBoundaryBox() {
    const TMethodRow* row = MethodRow(Model->Method());
    ui->GroupBox1->setEnabled(row && row->Boundary);
    const bool hermite = Model->Boundary() == Spline::bcHermite;
    // Only a change of state: re-enabling a field that has the focus would
    // take the focus away while the user types.
    if (ui->Edit1->isEnabled() != hermite) ui->Edit1->setEnabled(hermite);
    if (ui->Edit2->isEnabled() != hermite) ui->Edit2->setEnabled(hermite);
    // Pieces without derivatives have no derivative curves to show.
    const bool derivatives = row && row->Derivatives;
    ui->CheckBox2->setEnabled(derivatives);
    ui->CheckBox3->setEnabled(derivatives);
    Smoothing->setVisible(row && row->Smoothing);
}

void TInterpolation1Dim::InterpolationChange() {
    if (showingSettings_) return;
    const Undo::TStep step(Element, "Change Method");
    Model->SetSettings(ChosenSettings());
}

void TInterpolation1Dim::BordaryChanged() {
    if (showingSettings_) return;
    // Key strokes into the slope fields, up to the next click, make one step.
    const Undo::TStep step(Element, "Change Boundary", &ui->GroupBox1);
    const TSettings1D chosen = ChosenSettings();
    // A slope field read as the same number changes nothing.
    Model->SetSettings(chosen);
}

void TInterpolation1Dim::SmoothingChanged(bool slider) {
    if (showingSettings_) return;
    const Undo::TStep step(Element, "Change Smoothing", slider ? Smoothing : nullptr);
    Model->SetSettings(ChosenSettings());
}

void TInterpolation1Dim::ExtrapolationChanged() {
    if (showingSettings_) return;
    const Undo::TStep step(Element, "Change Extrapolation");
    Model->SetSettings(ChosenSettings());
}

void TInterpolation1Dim::AnalysisChanged() {
    Scene->ShowAnalysis(*Model, CurveAnalysis->Options(), CurveAnalysis->Result());
    chart->Invalidate();
}

void TInterpolation1Dim::visibilityChange() {
    const std::pair shown{curveD1->Visible, curveD2->Visible};
    Scene->ShowCurves(ui->CheckBox1->isChecked(), ui->CheckBox2->isChecked(), ui->CheckBox3->isChecked());
    // The right axis scales the derivatives shown: fitted again when the
    // curves it scales change.
    if (shown != std::pair{curveD1->Visible, curveD2->Visible}) FitDerivatives();
    if (parentWidget()) chart->Redraw(TPaintOrigin::External);
}

void TInterpolation1Dim::ShowStatus() {
    // The curves of the previous build stay on show meanwhile. Stored values
    // that could not be taken are told below what the build says.
    // Typed texts that are not numbers come first among the points' problems.
    QString pointProblems = Points ? Points->TypedProblemsText() : QString();
    if (const QString stored = Model->StoredProblemsText(); !stored.isEmpty())
        pointProblems += (pointProblems.isEmpty() ? QString() : QStringLiteral("\n")) + stored;
    ui->Label5->setText(StatusText(Model->Computing(), Model->ErrorText(),
                                   QString::fromStdString(IssuesText(Model->SettingsIssues())),
                                   pointProblems));
}

bool TInterpolation1Dim::WriteSamples(std::ostream& out) const {
    Model->WaitForResult();
    Sampling::WriteCsv(out, *Model, chart->XAxes.front()->Min, chart->XAxes.front()->Max, SampleCount);
    return true;
}

void TInterpolation1Dim::ModelChanged() {
    if (fitAfterBuild_ && !Model->Computing()) {
        fitAfterBuild_ = false;
        TabView::ShowView(*chart, FittedView());
        derivativesUnfitted_ = true;
    }
    if (derivativesUnfitted_ && !Model->Computing()) FitDerivatives();
    ShowStatus();
    Smoothing->ShowResult(Model->Smoothing());
    PeriodicHint->setVisible(Scene->ShowResult(*Model) != nullptr);
    visibilityChange();
}

// ---------------------------------------------------------------------------
// Points

void TInterpolation1Dim::RowsChanged(int first, int last) {
    bool dragged = false;
    for (int row = first; row <= last; ++row)
        dragged = dragged || Scene->Point(row)->Dragging;
    // A dragged point repaints with the drag; a typed one at the next paint.
    if (Scene->PlacePoints(*Model, first, last) && !dragged) chart->Invalidate();
}

void TInterpolation1Dim::AddClick() {
    const Undo::TStep step(Element, "Add Point");
    const int row = Points->AddRow();
    pointList->scrollTo(Points->index(row, TPointListModel::ColumnX));
}

void TInterpolation1Dim::DeleteClick(int row) {
    const Undo::TStep step(Element, "Delete Point");
    Points->RemoveRow(row);
}

void TInterpolation1Dim::DeleteRows(const std::vector<int>& rows) {
    const Undo::TStep step(Element, rows.size() == 1 ? "Delete Point" : "Delete Points");
    Points->RemoveRows(rows);
}

void TInterpolation1Dim::PasteRows(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const TPointImport read = ReadPointsCsv(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!read.Errors.isEmpty()) {
        Dialogs().ShowMessage(QStringLiteral("Nothing was pasted:\n") + BadLinesText(read.Errors));
        return;
    }
    const Undo::TStep step(Element, "Paste Points");
    const int first = Points->rowCount();
    Points->AppendPoints(read.Points);
    pointList->scrollTo(Points->index(first, TPointListModel::ColumnX));
}

void TInterpolation1Dim::PointMoved(TGraph2D::TMovePoint* sender) {
    // A graph point's tag is its row.
    const int row = int(sender->Tag);
    if (row >= Scene->PointCount() || Scene->Point(row) != sender) return;
    // A pixel's width in each direction: the stored decimals keep only the
    // digits that the drag resolved.
    const auto pixel = [](const TGraph2D::TAxis* axis) {
        return axis ? std::fabs(axis->PixelToValue(1) - axis->PixelToValue(0)) : Extended(0);
    };
    // The moves of one drag (press to release) make one step.
    const Undo::TStep step(Element, "Move Point", Points->Element(int(row)));
    // The row shows the stored decimals; its graph point sits on them, within
    // the same pixel.
    Points->MovePoint(int(row), sender->X, sender->Y, pixel(sender->XAxis), pixel(sender->YAxis));
}

void TInterpolation1Dim::ImportPoints(std::span<const TInterpolation1DimModel::TPointText> points,
                                      bool replace) {
    const Undo::TStep step(Element, "Import Points");
    // The new points are shown whole once their curve is built.
    fitAfterBuild_ = true;
    if (replace)
        Points->ReplacePoints(points);
    else
        Points->AppendPoints(points);
}
