#include "plotting/colourbar.h"

#include "plotting/graphcore.h"
#include "plotting/renderers.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr int BarWidth = 14;  // pixels of the coloured column
constexpr int LabelGap = 4;   // between the column and its labels
constexpr int TickLength = 3; // tick marks right of the column
constexpr int EndDigits = 6;  // significant digits of the end values
constexpr unsigned TickCount = 4;
// Ticks nearer than this share of the range to an end would overlap its label.
constexpr Extended EndClearance = 0.12L;
// ColourOf's scale: the range covers positions 0 .. 7, the ninth colour sits
// a seventh of the range above the top.
constexpr Extended ScaleSteps = 7;
constexpr int OverPatchGap = 3; // pixels between the bar and the patch above

// The widest label the bar leaves room for (wider ones are clipped).
const QString WidestLabel = QStringLiteral("-8.88888m");

} // namespace

TColourBar::TColourBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void TColourBar::SetRange(Extended min, Extended max) {
    // A NaN compares unequal: it always counts as a change.
    if (min_ == min && max_ == max) return;
    min_ = min;
    max_ = max;
    update();
}

bool TColourBar::HasNumbers() const {
    return std::isfinite(min_) && std::isfinite(max_) && max_ > min_ && std::isfinite(max_ - min_);
}

std::vector<TColourBar::TLabel> TColourBar::Labels() const {
    std::vector<TLabel> labels;
    if (!HasNumbers()) return labels;
    labels.push_back({min_, TGraphCore::FormatSI(min_, EndDigits)});
    double start = 0, step = 0;
    TGraphCore::TickSpacing(TickCount, double(min_), double(max_), start, step);
    const Extended clearance = EndClearance * (max_ - min_);
    if (std::isfinite(step) && step > 0)
        for (unsigned i = 0; i <= 2 * TickCount; ++i) {
            const Extended tick = TGraphCore::TickValue(start, step, i);
            if (tick > max_ - clearance) break;
            if (tick >= min_ + clearance) labels.push_back({tick, TGraphCore::TickLabel(tick, step)});
        }
    labels.push_back({max_, TGraphCore::FormatSI(max_, EndDigits)});
    return labels;
}

QSize TColourBar::sizeHint() const {
    // A fixed width: a range change never moves the graphs beside the bar.
    return {BarWidth + TickLength + LabelGap + fontMetrics().horizontalAdvance(WidestLabel) + 2, 100};
}

QSize TColourBar::minimumSizeHint() const {
    return {sizeHint().width(), 4 * fontMetrics().height()};
}

void TColourBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int textHeight = fontMetrics().height();
    // Half a label above the top and below the bottom, room for the patch.
    const int bottom = height() - 1 - textHeight / 2;
    const int available = std::max(bottom - textHeight / 2 - OverPatchGap, 16);
    const int barHeight = available * 7 / 8;
    const int patchHeight = available - barHeight;
    const int top = bottom - barHeight + 1;
    const int patchTop = top - OverPatchGap - patchHeight;

    // Without numbers the scale itself, over positions 0 .. 7.
    const bool numbers = HasNumbers();
    const TColourRange range = numbers ? TColourRange{min_, max_} : TColourRange{0, ScaleSteps};
    const Extended span = range.Max - range.Min;
    const auto fillRow = [&](int y, Extended value) {
        painter.setPen(QColor::fromRgb(0xFF000000u | ColourOf(value, range)));
        painter.drawLine(0, y, BarWidth - 1, y);
    };
    // Row centres: the bottom row shows min, the top row max.
    for (int y = top; y <= bottom; ++y)
        fillRow(y, range.Min + span * Extended(bottom - y) / std::max(barHeight - 1, 1));
    // Values above max, up to the ninth colour.
    for (int y = patchTop; y < patchTop + patchHeight; ++y)
        fillRow(y, range.Max + span / ScaleSteps * Extended(patchTop + patchHeight - y) / patchHeight);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(0, top, BarWidth - 1, barHeight - 1);
    painter.drawRect(0, patchTop, BarWidth - 1, patchHeight - 1);

    const int textLeft = BarWidth + TickLength + LabelGap;
    for (const TLabel& label : Labels()) {
        const int y = bottom - int(std::lround(double((label.Value - min_) / span * (barHeight - 1))));
        painter.drawLine(BarWidth, y, BarWidth + TickLength - 1, y);
        painter.drawText(QRect(textLeft, y - textHeight / 2, width() - textLeft, textHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, label.Text);
    }
}
