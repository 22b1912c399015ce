// The smoothing spline's controls in the 1D tab: a slider on log10 of the
// smoothing parameter lambda (ten steps a decade, three significant digits),
// an "automatic" box (cross-validation chooses lambda), and a line with the
// lambda in use and the residual RMS of the fit. The tab shows them only for
// a method that smooths. User-interface thread only.
#pragma once

#include "model/methods.h"
#include "model/settings.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QSlider;

class TSmoothingControls : public QWidget {
    Q_OBJECT

public:
    // Slider positions: lambda = 10^(position / StepsPerDecade).
    static constexpr int StepsPerDecade = 10;
    static constexpr int Decades = 20; // either side of lambda = 1

    explicit TSmoothingControls(QWidget* parent = nullptr);

    QSlider* Slider;
    QCheckBox* Automatic;
    QLabel* Result;

    // The lambda of a slider position, rounded to three significant digits
    // (so a file stores "0.126", not twenty digits); and the position nearest
    // to a lambda (the lowest for 0 and below).
    static Extended PositionLambda(int position);
    static int LambdaPosition(Extended lambda);

    // The settings' lambda and choice in the controls; emits nothing.
    void ShowSettings(const TSettings1D& settings);
    // The controls' lambda and choice written into settings: the slider's
    // lambda unless automatic or the slider still stands where the settings'
    // lambda shows.
    void ChosenSettings(TSettings1D& settings) const;
    // The lambda the last build used and its residual RMS (none: the build
    // failed); while automatic, the slider follows the chosen lambda.
    void ShowResult(const std::optional<TSmoothingSummary>& result);

signals:
    // The user moved the slider (which unticks "automatic") or ticked the box.
    void SliderMoved();
    void AutomaticToggled();

private:
    bool showing_ = false;
};
