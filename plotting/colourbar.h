// A colour bar: the nine-colour scale of a height map (ColourOf) as a column,
// lowest value at the bottom, labelled with the range's end values and a few
// ticks between them in the user's number format. Above the bar a short
// patch shows the colours of values beyond the top of the range (the ninth
// colour). A range that is NaN, infinite or empty shows the scale without
// numbers. Repaints only when its range changes. User-interface thread only.
#pragma once

#include "base/extended.h"

#include <QString>
#include <QWidget>

#include <vector>

class TColourBar : public QWidget {
    Q_OBJECT

public:
    explicit TColourBar(QWidget* parent = nullptr);

    // Schedules one repaint when min or max differ from the range shown (a
    // NaN on either side counts as a change).
    void SetRange(Extended min, Extended max);
    Extended Min() const { return min_; }
    Extended Max() const { return max_; }
    // Whether the range has numbers to show: both ends finite, max > min.
    bool HasNumbers() const;

    struct TLabel {
        Extended Value;
        QString Text;
    };
    // The labels painted, lowest first: min, the ticks not too close to an
    // end, max; none without numbers.
    std::vector<TLabel> Labels() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Extended min_ = 0;
    Extended max_ = 0;
};
