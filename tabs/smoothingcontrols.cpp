/*
 * A slider on a logarithmic scale, a check box and a result line let the user choose a smoothing
 * parameter or leave it to be chosen automatically. ShowSettings and ShowResult write into the
 * controls, while ChosenSettings reads them back into a settings object. Both writers set showing_
 * around their changes, so the signal handlers can tell them from the user's and emit nothing.
 */
#include "tabs/smoothingcontrols.h"

#include "base/numbertext.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// Digits of lambda and of the residual in the result line.
constexpr int ShownDigits = 6;

} // namespace

TSmoothingControls::TSmoothingControls(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SmoothingControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("smoothing: log λ"), this));
    Slider = new QSlider(Qt::Horizontal, this);
    Slider->setObjectName(QStringLiteral("LambdaSlider"));
    // Symmetric about 0, so the middle position stands for a lambda of 1; LambdaPosition clamps to
    // these same ends.
    Slider->setRange(-Decades * StepsPerDecade, Decades * StepsPerDecade);
    Slider->setPageStep(StepsPerDecade);
    row->addWidget(Slider, 1);
    Automatic = new QCheckBox(QStringLiteral("automatic"), this);
    Automatic->setObjectName(QStringLiteral("LambdaAutomatic"));
    Automatic->setToolTip(QStringLiteral("λ chosen by generalised cross-validation"));
    row->addWidget(Automatic);
    column->addLayout(row);
    Result = new QLabel(this);
    Result->setObjectName(QStringLiteral("SmoothingResult"));
    Result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(Result);

    connect(Slider, &QSlider::valueChanged, this, [this] {
        if (showing_) return;
        // A lambda of the user's own: no longer the automatic one.
        const bool was = std::exchange(showing_, true);
        // Unticked under showing_, so one slider move emits SliderMoved alone, and before that
        // signal, so a receiver calling ChosenSettings already gets the slider's lambda.
        Automatic->setChecked(false);
        showing_ = was;
        emit SliderMoved();
    });
    connect(Automatic, &QCheckBox::toggled, this, [this] {
        if (!showing_) emit AutomaticToggled();
    });
}

// Half a decade above the middle gives exact = 3.1622…, exponent = -2 and scale = 100, so
// round(316.22…) / 100 returns 3.16.
Extended TSmoothingControls::PositionLambda(int position) {
    const Extended exact = std::pow(10.0L, Extended(position) / StepsPerDecade);
    // Three significant digits, as an integer times a power of ten; the
    // powers up to 10^27 are exact, so a quotient is the nearest value.
    const int exponent = int(std::floor(std::log10(exact))) - 2;
    const Extended scale = std::pow(10.0L, Extended(std::abs(exponent)));
    return exponent < 0 ? std::round(exact * scale) / scale : std::round(exact / scale) * scale;
}

int TSmoothingControls::LambdaPosition(Extended lambda) {
    constexpr int Lowest = -Decades * StepsPerDecade;
    // Written as a negation so that NaN, like zero and negative values, lands on the lowest
    // position.
    if (!(lambda > 0)) return Lowest;
    const Extended position = std::round(std::log10(lambda) * StepsPerDecade);
    // Clamped before the conversion, since an infinite or huge value does not fit an int.
    return int(std::clamp<Extended>(position, Lowest, -Lowest));
}

void TSmoothingControls::ShowSettings(const TSettings1D& settings) {
    const bool was = std::exchange(showing_, true);
    Automatic->setChecked(settings.AutomaticLambda);
    // While automatic the slider shows the chosen lambda (ShowResult).
    if (!settings.AutomaticLambda) Slider->setValue(LambdaPosition(settings.Lambda));
    showing_ = was;
}

// Lambda is replaced only when the slider stands elsewhere than its position, so a value between
// two steps or beyond the ends survives unrounded until the slider is moved.
void TSmoothingControls::ChosenSettings(TSettings1D& settings) const {
    settings.AutomaticLambda = Automatic->isChecked();
    // While automatic the slider shows the chosen lambda, not the given one.
    if (!settings.AutomaticLambda && LambdaPosition(settings.Lambda) != Slider->value())
        settings.Lambda = PositionLambda(Slider->value());
}

void TSmoothingControls::ShowResult(const std::optional<TSmoothingSummary>& result) {
    if (!result) {
        Result->setText(QStringLiteral("λ = –, residual RMS = –"));
        return;
    }
    Result->setText(QStringLiteral("λ = %1, residual RMS = %2")
                        .arg(QString::fromStdString(NumberText::Shown(result->Lambda, ShownDigits)),
                             QString::fromStdString(NumberText::Shown(result->ResidualRms, ShownDigits))));
    // An automatic result moves the slider too; without showing_ that move would untick the box.
    // An empty result leaves the slider where it was.
    if (Automatic->isChecked()) {
        const bool was = std::exchange(showing_, true);
        Slider->setValue(LambdaPosition(result->Lambda));
        showing_ = was;
    }
}
