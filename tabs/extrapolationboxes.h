// The row of a 1D tab that chooses what each end of the data gives beyond
// it: "Extrapolation:" with a box for the left end (before the first point)
// and one for the right end, their items the captions of Extrapolations().
// Shows settings and reads them back; Changed is emitted only for the
// user's choices, not while Show fills the boxes. User-interface thread only.
#pragma once

#include "model/settings.h"

#include <QWidget>

class QComboBox;

class TExtrapolationBoxes : public QWidget {
    Q_OBJECT

public:
    explicit TExtrapolationBoxes(QWidget* parent = nullptr);

    QComboBox* BoxA; // before the first point
    QComboBox* BoxB; // after the last point

    void Show(const TSettings1D& settings);
    // The boxes' choices put into settings.
    void Take(TSettings1D& settings) const;

signals:
    void Changed();

private:
    bool showing_ = false;
};
