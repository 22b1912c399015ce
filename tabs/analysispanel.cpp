/*
 * Carries data both ways between the controls and the analysis model. A toggled box or edited
 * bound gathers the controls into fresh options, hands them to the model and rebuilds the list and
 * label from its result; the model's Changed signal leads to the same rebuild. Bounds set from
 * outside pass through the text fields, while a flag holds back the fields' own handlers.
 */
#include "tabs/analysispanel.h"

#include "base/numbertext.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <utility>

namespace {

constexpr int ResultRows = 6; // the list's height in lines before it scrolls

QString Shown(Extended value) {
    return QString::fromStdString(NumberText::Shown(value));
}

// "root  x = -1", "maximum  x = 0.19  f(x) = 0.70"; an interval "x = 1 … 2".
QString FeatureLine(const Analysis::TFeature& feature) {
    const char* word = feature.kind == Analysis::TFeatureKind::Root      ? "root"
                       : feature.kind == Analysis::TFeatureKind::Maximum ? "maximum"
                       : feature.kind == Analysis::TFeatureKind::Minimum ? "minimum"
                                                                         : "inflection";
    QString line = QStringLiteral("%1  x = %2").arg(QString::fromUtf8(word), Shown(feature.x));
    if (feature.to != feature.x) line += QStringLiteral(" … ") + Shown(feature.to);
    if (feature.kind != Analysis::TFeatureKind::Root)
        line += QStringLiteral("  f(x) = ") + Shown(feature.value);
    return line;
}

} // namespace

TAnalysisPanel::TAnalysisPanel(TAnalysisModel& analysis, QWidget* parent)
    : QGroupBox(QStringLiteral("Analysis"), parent), analysis_(analysis) {
    setObjectName(QStringLiteral("AnalysisPanel"));
    auto* layout = new QGridLayout(this);
    auto* toggles = new QHBoxLayout;
    RootsBox = new QCheckBox(QStringLiteral("roots"), this);
    ExtremaBox = new QCheckBox(QStringLiteral("extrema"), this);
    InflectionsBox = new QCheckBox(QStringLiteral("inflection points"), this);
    // The boxes are set before their handlers are connected: a toggle here would run TakeOptions,
    // which reads IntegralBox and the two fields, not created yet.
    const TAnalysisOptions& options = analysis_.Options();
    RootsBox->setChecked(options.Roots);
    ExtremaBox->setChecked(options.Extrema);
    InflectionsBox->setChecked(options.Inflections);
    for (QCheckBox* box : {RootsBox, ExtremaBox, InflectionsBox}) {
        toggles->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this] { TakeOptions(); });
    }
    toggles->addStretch(1);
    layout->addLayout(toggles, 0, 0, 1, 4);
    Results = new QListWidget(this);
    Results->setObjectName(QStringLiteral("AnalysisResults"));
    Results->setMaximumHeight(Results->fontMetrics().height() * ResultRows);
    layout->addWidget(Results, 1, 0, 1, 4);
    IntegralBox = new QCheckBox(QStringLiteral("integral from"), this);
    FromEdit = new QLineEdit(this);
    ToEdit = new QLineEdit(this);
    layout->addWidget(IntegralBox, 2, 0);
    layout->addWidget(FromEdit, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("to"), this), 2, 2);
    layout->addWidget(ToEdit, 2, 3);
    IntegralLabel = new QLabel(this);
    IntegralLabel->setObjectName(QStringLiteral("IntegralLabel"));
    IntegralLabel->setWordWrap(true);
    layout->addWidget(IntegralLabel, 3, 0, 1, 4);
    connect(IntegralBox, &QCheckBox::toggled, this, [this] { TakeOptions(); });
    for (QLineEdit* edit : {FromEdit, ToEdit})
        connect(edit, &QLineEdit::textChanged, this, [this] {
            if (!settingBound_) TakeOptions();
        });
    connect(&analysis_, &TAnalysisModel::Changed, this, [this] { ShowResult(); });
    ShowResult();
}

// x passes through the field's text, so the model gets the number read back from the shown digits,
// not x itself. A bound other than 0 goes to the second field.
void TAnalysisPanel::SetBound(int bound, Extended x) {
    {
        // A changed text emits textChanged at once; unguarded, its handler would take the options
        // before the box is ticked, then again after. The previous flag value is restored rather
        // than false, so a nested call stays guarded.
        const bool was = std::exchange(settingBound_, true);
        (bound == 0 ? FromEdit : ToEdit)->setText(Shown(x));
        settingBound_ = was;
    }
    // Ticking emits toggled, whose handler runs TakeOptions; a box already ticked emits nothing,
    // hence the direct call.
    if (!IntegralBox->isChecked())
        IntegralBox->setChecked(true); // takes the options
    else
        TakeOptions();
}

void TAnalysisPanel::TakeOptions() {
    TAnalysisOptions options;
    options.Roots = RootsBox->isChecked();
    options.Extrema = ExtremaBox->isChecked();
    options.Inflections = InflectionsBox->isChecked();
    Extended from = 0, to = 0;
    const bool numbers = NumberText::ParseTyped(FromEdit->text().toStdString(), from) &&
                         NumberText::ParseTyped(ToEdit->text().toStdString(), to);
    // One unreadable bound is enough to leave Integral unset; ShowResult then gives the reason.
    if (IntegralBox->isChecked() && numbers) options.Integral = std::pair{from, to};
    analysis_.SetOptions(options);
    // The label also depends on IntegralBox: ticking it beside unreadable bounds leaves Integral
    // unset as before, yet the label must change.
    ShowResult();
}

QStringList TAnalysisPanel::ResultLines() const {
    QStringList lines;
    for (int row = 0; row < Results->count(); ++row)
        lines << Results->item(row)->text();
    return lines;
}

void TAnalysisPanel::ShowResult() {
    const TAnalysisResult& result = analysis_.Result();
    Results->clear();
    for (const auto* features : {&result.Roots, &result.Extrema, &result.Inflections})
        for (const Analysis::TFeature& feature : *features)
            Results->addItem(FeatureLine(feature));
    // The first match wins: the model's error, the value, then the hint about the bounds. With
    // none of them the empty text clears an earlier message.
    QString integral;
    if (!result.Error.empty())
        integral = QString::fromStdString(result.Error);
    else if (result.Integral)
        integral = QStringLiteral("integral = ") + Shown(*result.Integral);
    else if (IntegralBox->isChecked())
        integral = QStringLiteral("The bounds of the integral are not numbers.");
    IntegralLabel->setText(integral);
}
