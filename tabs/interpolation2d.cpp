#include "tabs/interpolation2d.h"

#include "ui_Interpolation2Dim.h"

#include "base/exception.h"
#include "base/numbertext.h"
#include "datalists/tableclipboard.h"
#include "model/sampling.h"
#include "uibase/dialogs.h"

#include "model/undo.h"
#include "scenes/tabview.h"
#include "xml/xmlUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

#include <chrono>
#include <exception>

namespace {

constexpr int UpperPanePosition = 328; // splitter between the charts and the table
const QColor FixedCellColour(240, 240, 240);

// The header cells of the table (row 0, column 0) on their own background.
class TFixedCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(TGridTableModel::FixedRole).toBool()) option->backgroundBrush = FixedCellColour;
    }
};
constexpr int ProgressDelay = 500;    // ms a build runs before its progress row shows
constexpr int ProgressInterval = 100; // ms between updates of the progress bar

// Runs a handler and shows an error that leaves it; false when it failed.
template <class Handler> bool Guarded(Handler&& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        // Only exceptions derived from std::exception end here; anything else passes on to the
        // caller.
        Dialogs().ShowMessage(QString::fromUtf8(error.what()));
        return false;
    }
}

} // namespace

void RegisterInterpolation2Dim() {
    TGuiTab::RegisterGuiType("2D interpolation", "Features bicubic splines for rectangular grid data.",
                             GuiTabClass<TInterpolation2Dim>());
}

TInterpolation2Dim::TInterpolation2Dim(QWidget* owner, XML::TElement* element)
    : TGuiTab(owner, element), ui(std::make_unique<Ui::Interpolation2Dim>()) {
    StartRenderers(true);
    ui->setupUi(this);
    ui->PairSplitter1->setSizes({UpperPanePosition, height() - UpperPanePosition});

    dataGraph = TGraph2D::NewGraph(this);
    dataGraph->setObjectName(QStringLiteral("dataGraph"));
    splineGraph = TGraph2D::NewGraph(this);
    splineGraph->setObjectName(QStringLiteral("splineGraph"));
    ui->side1Layout->addWidget(dataGraph);
    ui->side1Layout->addWidget(splineGraph, 1);
    // Bars beside the charts (AddColourBars), before the first resize.
    dataBar = new TColourBar(this);
    dataBar->setObjectName(QStringLiteral("dataBar"));
    splineBar = new TColourBar(this);
    splineBar->setObjectName(QStringLiteral("splineBar"));
    ui->PairSplitterSide1->installEventFilter(this);

    for (const TBoundaryRow& row : Boundaries2D())
        ui->ComboBox1->addItem(QString::fromUtf8(row.Caption));
    // The settings the element stores; the table is loaded and built once. A
    // damaged stored table raises here: the tab is not made, as for any tab
    // whose creation fails.
    Model = std::make_unique<TInterpolation2DimModel>(Element, TSettings2D::Load(*Element));

    // The charts as quovara-cli render draws them too; the user drags the
    // data chart's grid lines.
    Scene = std::make_unique<TScene2D>(*dataGraph, *splineGraph, *Model);
    dataMap = Scene->DataMap;
    dataPoints = Scene->DataPoints;
    splineMap = Scene->SplineMap;
    splinePoints = Scene->SplinePoints;
    dataPoints->Editable = true;
    dataPoints->OnChange = [this](TGridPaint*) { updateTable(); };

    // The table on screen is a view of the model's table.
    Table = new TGridTableModel(*Model, this);
    ui->StringGrid1->setModel(Table);
    ui->StringGrid1->setItemDelegate(new TFixedCellDelegate(ui->StringGrid1));
    new TTableClipboard(*ui->StringGrid1); // Ctrl+C, Ctrl+V of blocks
    connect(Table, &TGridTableModel::EditFailed, this,
            [](const QString& message) { Dialogs().ShowMessage(message); });
    connect(ui->Button1, &QPushButton::clicked, this, [this] { genRandom(); });
    connect(ui->Button2, &QPushButton::clicked, this, [this] { addX(); });
    connect(ui->Button3, &QPushButton::clicked, this, [this] { addY(); });
    connect(ui->Button4, &QPushButton::clicked, this, [this] { delX(); });
    connect(ui->Button5, &QPushButton::clicked, this, [this] { delY(); });
    connect(ui->ComboBox1, &QComboBox::currentIndexChanged, this, [this] { updateSpline(); });
    connect(ui->CheckBox1, &QCheckBox::toggled, this, [this] { ChangeGridVisibility(); });
    connect(ui->CheckBox2, &QCheckBox::toggled, this, [this] { ChangeSync(); });
    connect(ui->TrackBar1, &QSlider::valueChanged, this, [this] { ChangeDerivation(); });
    connect(ui->TrackBar2, &QSlider::valueChanged, this, [this] { ChangeDerivation(); });
    AddReadouts();
    AddColourBars();

    QPalette errorColours = ui->Label6->palette();
    errorColours.setColor(QPalette::WindowText, QColor(255, 0, 0));
    ui->Label6->setPalette(errorColours);
    ui->ProgressBar1->hide();
    ui->Button6->hide();
    connect(ui->Button6, &QPushButton::clicked, this, [this] { cancelComputation(); });
    progressTimer = new QTimer(this);
    progressTimer->setInterval(ProgressInterval);
    connect(progressTimer, &QTimer::timeout, this, [this] { ShowProgress(); });
    connect(Model.get(), &TInterpolation2DimModel::ComputingChanged, this, [this] { ComputingChanged(); });

    ShowSettings();
    ShowAxesRange();
    // A tab opens with its stored view, else showing its grid (the range just
    // set, centred on an axis of a single knot).
    if (!TabView::RestoreView(*dataGraph, *Element)) TabView::ShowView(*dataGraph, FittedView());
    TGraph2D::SyncFrom(splineGraph, dataGraph);
    openedView = {TabView::GraphView(*dataGraph)};
    connect(Model.get(), &TInterpolation2DimModel::Changed, this, [this] { ModelChanged(); });
    connect(Model.get(), &TInterpolation2DimModel::SplineChanged, this, [this] { SplineChanged(); });
    connect(Model.get(), &TInterpolation2DimModel::SettingsChanged, this, [this] { ShowSettings(); });
    for (TGraph2D* graph : {dataGraph, splineGraph})
        connect(graph, &TGraph2D::FitRequested, this, [this] { FitToData(); });
    ShowStatus();
}

TInterpolation2Dim::~TInterpolation2Dim() {
    // The maps outlive the tab's own members; their bars may go first.
    dataMap->OnRangeChanged = nullptr;
    splineMap->OnRangeChanged = nullptr;
}

void TInterpolation2Dim::ShowStatus() {
    ui->Label6->setText(StatusText(Model->Computing(), Model->ErrorText(),
                                   QString::fromStdString(IssuesText(Model->SettingsIssues())),
                                   Model->StoredProblemsText()));
}

void TInterpolation2Dim::ComputingChanged() {
    ShowStatus();
    if (Model->Computing()) {
        if (!progressTimer->isActive()) {
            computingSince.start();
            progressTimer->start();
        }
        return;
    }
    progressTimer->stop();
    ui->ProgressBar1->hide();
    ui->Button6->hide();
}

void TInterpolation2Dim::ShowProgress() {
    if (!Model->Computing()) {
        ComputingChanged();
        return;
    }
    if (computingSince.elapsed() < ProgressDelay) return;
    const auto [done, total] = Model->Progress();
    ui->ProgressBar1->setValue(total ? int(done * std::size_t(ui->ProgressBar1->maximum()) / total) : 0);
    ui->ProgressBar1->show();
    ui->Button6->show();
}

void TInterpolation2Dim::cancelComputation() {
    Model->CancelComputation();
}

void TInterpolation2Dim::ShowSettings() {
    // The controls show the model's settings; their handlers find them equal.
    const TSettings2D& settings = Model->Settings();
    const bool wasShowing = std::exchange(showingSettings_, true);
    ui->ComboBox1->setCurrentIndex(BoundaryIndex(Boundaries2D(), settings.Boundary));
    ui->TrackBar1->setValue(settings.OrderX);
    ui->TrackBar2->setValue(settings.OrderY);
    showingSettings_ = wasShowing;
    // A derivative map has its own colour scale.
    ui->CheckBox2->setChecked(settings.OrderX == 0 && settings.OrderY == 0);
    ChangeSync();
}

ViewFit::TView TInterpolation2Dim::FittedView() const {
    return ViewFit::FitGrid(Model->Buffer().getGrid());
}

void TInterpolation2Dim::FitToData() {
    TabView::ShowView(*dataGraph, FittedView());
    // The ranges are matched before the repaint, so both charts are drawn over the same area.
    TGraph2D::SyncFrom(splineGraph, dataGraph);
    RedrawGraphs();
}

void TInterpolation2Dim::StoreView(bool write) {
    TabView::StoreView(*Element, TabView::GraphView(*dataGraph), FittedView(), openedView, write);
}

void TInterpolation2Dim::ShowAxesRange() {
    const auto& range = Model->AxesRange();
    // Without a range from the model the charts keep the one they have.
    if (!range) return;
    dataGraph->XAxes[0]->SetMin(range->XMin);
    dataGraph->XAxes[0]->SetMax(range->XMax);
    dataGraph->YAxes[0]->SetMax(range->YMax);
    dataGraph->YAxes[0]->SetMin(range->YMin);
    TGraph2D::SyncFrom(splineGraph, dataGraph);
}

void TInterpolation2Dim::ModelChanged() {
    Scene->AttachSpline();
    ShowStatus();
    // While a build runs on the worker the spline map would show the spline
    // before the change: it paints when the new one lands.
    RedrawGraphs(!Model->Computing());
}

void TInterpolation2Dim::SplineChanged() {
    // Only the spline map shows what landed.
    ShowStatus();
    if (isVisible())
        splineGraph->Redraw(TPaintOrigin::External);
    else
        splineGraph->Invalidate();
}

void TInterpolation2Dim::RedrawGraphs(bool withSpline) {
    if (!isVisible()) {
        dataGraph->Invalidate();
        if (withSpline) splineGraph->Invalidate();
        return;
    }
    // Each map paints once: the data map first (within a mouse handler of
    // its graph, when the handler ends), which hands a new colour range
    // through the ring and so repaints the spline map at once; else the
    // spline map paints at its next paint event.
    if (withSpline) splineGraph->Invalidate();
    dataGraph->Redraw(TPaintOrigin::External);
}

void TInterpolation2Dim::updateSpline() {
    if (showingSettings_) return;
    const Undo::TStep step(Element, "Change Boundary");
    const int index = ui->ComboBox1->currentIndex();
    Guarded([&] {
        if (index < 0 || std::size_t(index) >= Boundaries2D().size()) throw Exception("Unknown bordary!");
        TSettings2D settings = Model->Settings();
        settings.Boundary = Boundaries2D()[std::size_t(index)].Boundary;
        Model->SetSettings(settings);
    });
}

void TInterpolation2Dim::updateTable() {
    const Undo::TStep step(Element, "Move Grid Line", dataPoints);
    Guarded([&] { Model->KnotsMoved(); });
}

void TInterpolation2Dim::genRandom() {
    const Undo::TStep step(Element, "Random Buffer");
    const QString text =
        Dialogs().InputBox(QStringLiteral("Dimensions"),
                           QStringLiteral("enter the size of the random buffer"), QStringLiteral("10x10"));
    const auto size = TInterpolation2DimModel::ParseGridSize(text);
    if (!size) {
        // Nothing further: the sizes are unknown.
        Dialogs().ShowMessage(QStringLiteral("Invalid integer!"));
        return;
    }
    const auto seed = std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    if (Guarded([&] { Model->GenRandom(*size, seed); })) {
        ShowAxesRange();
        RedrawGraphs();
    }
}

void TInterpolation2Dim::addX() {
    const Undo::TStep step(Element, "Add Column");
    Guarded([&] { Model->AddX(); });
    ui->StringGrid1->setCurrentIndex(Table->index(ui->StringGrid1->currentIndex().row(), 1));
}

void TInterpolation2Dim::addY() {
    const Undo::TStep step(Element, "Add Row");
    Guarded([&] { Model->AddY(); });
    ui->StringGrid1->setCurrentIndex(Table->index(1, ui->StringGrid1->currentIndex().column()));
}

QModelIndex TInterpolation2Dim::SelectedCell() const {
    const QItemSelection selection = ui->StringGrid1->selectionModel()->selection();
    if (selection.isEmpty()) return ui->StringGrid1->currentIndex();
    return Table->index(selection.first().top(), selection.first().left());
}

void TInterpolation2Dim::delX() {
    const Undo::TStep step(Element, "Delete Column");
    const int col = SelectedCell().column();
    Guarded([&] { Model->DelX(col); });
}

void TInterpolation2Dim::delY() {
    const Undo::TStep step(Element, "Delete Row");
    const int row = SelectedCell().row();
    Guarded([&] { Model->DelY(row); });
}

void TInterpolation2Dim::ChangeDerivation() {
    if (showingSettings_) return;
    const Undo::TStep step(Element, "Change Derivative");
    TSettings2D settings = Model->Settings();
    settings.OrderX = std::uint8_t(ui->TrackBar1->value());
    settings.OrderY = std::uint8_t(ui->TrackBar2->value());
    Model->SetSettings(settings);
    splineGraph->Invalidate();
}

void TInterpolation2Dim::ChangeSync() {
    Scene->SyncColours(ui->CheckBox2->isChecked());
    // One bar for a shared scale: the one right of the spline chart.
    if (dataBar->isVisibleTo(this) == splineMap->IsSynced()) {
        dataBar->setVisible(!splineMap->IsSynced());
        graphsResize();
    }
    splineGraph->Invalidate();
}

void TInterpolation2Dim::ChangeGridVisibility() {
    Scene->ShowGrid(ui->CheckBox1->isChecked());
    RedrawGraphs();
}

void TInterpolation2Dim::graphsResize() {
    if (!Scene) return; // a resize while the constructor runs
    int bars = splineBar->sizeHint().width();
    if (!splineMap->IsSynced()) bars += dataBar->sizeHint().width();
    dataGraph->setFixedWidth(std::max(ui->PairSplitterSide1->width() - bars, 0) / 2);
}

bool TInterpolation2Dim::WriteSamples(std::ostream& out) const {
    if (!Model->Derivation()) return false;
    const TGraph2D::TAxis& x = *dataGraph->XAxes.front();
    const TGraph2D::TAxis& y = *dataGraph->YAxes.front();
    Sampling::WriteCsv(out, *Model, x.Min, x.Max, y.Min, y.Max, SampleCount);
    return true;
}

bool TInterpolation2Dim::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->PairSplitterSide1 && event->type() == QEvent::Resize) graphsResize();
    return TGuiTab::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Readouts: the orders beside their sliders, the values under the pointer

void TInterpolation2Dim::AddReadouts() {
    for (QSlider* slider : {ui->TrackBar2, ui->TrackBar1}) {
        auto* value = new QLabel(QString::number(slider->value()), this);
        value->setObjectName(slider->objectName() + QStringLiteral("Value"));
        ui->trackRow->insertWidget(ui->trackRow->indexOf(slider) + 1, value);
        connect(slider, &QSlider::valueChanged, value,
                [value](int order) { value->setText(QString::number(order)); });
    }
    for (TGraph2D* graph : {dataGraph, splineGraph})
        graph->PointerValues = [this](Extended x, Extended y) { return ValuesAt(x, y); };
}

void TInterpolation2Dim::AddColourBars() {
    ui->side1Layout->insertWidget(ui->side1Layout->indexOf(dataGraph) + 1, dataBar);
    ui->side1Layout->addWidget(splineBar);
    // A paint, a range taken from the ring and a re-sync all announce it;
    // the bar repaints only when the numbers differ.
    for (auto [map, bar] : {std::pair{dataMap, dataBar}, std::pair{splineMap, splineBar}}) {
        map->OnRangeChanged = [bar](const THeightMap& changed) {
            bar->SetRange(changed.ColourMin, changed.ColourMax);
        };
        bar->SetRange(map->ColourMin, map->ColourMax);
    }
    dataBar->setVisible(!splineMap->IsSynced());
}

QString TInterpolation2Dim::ValuesAt(Extended x, Extended y) const {
    const auto shown = [](Extended v) { return QString::fromStdString(NumberText::Shown(v, 10)); };
    QStringList values;
    try {
        const auto& grid = Model->Buffer().getGrid();
        if (grid.count(0) > 0 && grid.count(1) > 0)
            values << QStringLiteral("data = ") + shown(Model->Buffer().f(MD2d{x, y}));
        if (const TDerivationPaint* spline = Model->Derivation(); spline && !Model->Computing()) {
            const QString orders = spline->dx || spline->dy
                                       ? QStringLiteral(" (dx %1, dy %2)").arg(spline->dx).arg(spline->dy)
                                       : QString();
            values << QStringLiteral("spline%1 = %2").arg(orders, shown(spline->f(MD2d{x, y})));
        }
    } catch (const std::exception&) {
        // No values to tell (an empty or failed spline).
    }
    return values.join(QStringLiteral("   "));
}
