// The "Analysis" panel under the controls of a 1D tab: a toggle each for the
// roots, extrema and inflection points, the list of those found, and the
// integral between two bounds typed in two fields (or dragged on the graph,
// which SetBound shows). A view over TAnalysisModel: its options come from
// these controls, and every result it announces (a dragged point of the
// curve too) is shown at once. User-interface thread only.
#pragma once

#include "base/extended.h"
#include "model/analysismodel.h"

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

class TAnalysisPanel : public QGroupBox {
    Q_OBJECT

public:
    TAnalysisPanel(TAnalysisModel& analysis, QWidget* parent = nullptr);

    QCheckBox* RootsBox;
    QCheckBox* ExtremaBox;
    QCheckBox* InflectionsBox;
    QCheckBox* IntegralBox;
    QLineEdit* FromEdit;
    QLineEdit* ToEdit;
    // One line per root, extremum and inflection point, in that order.
    QListWidget* Results;
    // The integral's value, or why there is none.
    QLabel* IntegralLabel;

    // Bound 0 (from) or 1 (to) is x: shown in its field (as the program
    // writes numbers) and taken; ticks the integral.
    void SetBound(int bound, Extended x);
    // The analysis model's result in the list and the label.
    void ShowResult();
    // The lines of the list as shown ("root  x = -1").
    QStringList ResultLines() const;

private:
    // The controls become the analysis model's options.
    void TakeOptions();

    TAnalysisModel& analysis_;
    // Set while SetBound fills the fields: their handlers do nothing.
    bool settingBound_ = false;
};
