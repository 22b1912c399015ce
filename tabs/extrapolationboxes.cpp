/*
 * Translates between the extrapolation modes in the settings and two combo boxes. Items are added
 * in the order of Extrapolations(), so an item's index is its row in that table, and both lookups
 * rely on this.
 */
#include "tabs/extrapolationboxes.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

#include <utility>

namespace {

int IndexOf(Analysis::TExtrapolation mode) {
    const auto rows = Extrapolations();
    for (std::size_t index = 0; index < rows.size(); ++index)
        if (rows[index].Mode == mode) return int(index);
    // A mode without a row shows as the first item, and Take then returns that item's mode.
    return 0;
}

Analysis::TExtrapolation ModeOf(const QComboBox* box) {
    const auto rows = Extrapolations();
    const int index = box->currentIndex();
    // The index is -1 when nothing is selected; that, or one past the table, gives Continue.
    return index >= 0 && std::size_t(index) < rows.size() ? rows[std::size_t(index)].Mode
                                                          : Analysis::TExtrapolation::Continue;
}

} // namespace

TExtrapolationBoxes::TExtrapolationBoxes(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ExtrapolationRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Extrapolation:"), this);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(label);
    BoxA = new QComboBox(this);
    BoxB = new QComboBox(this);
    BoxA->setObjectName(QStringLiteral("ExtrapolationA"));
    BoxB->setObjectName(QStringLiteral("ExtrapolationB"));
    BoxA->setToolTip(QStringLiteral("before the first point"));
    BoxB->setToolTip(QStringLiteral("after the last point"));
    for (QComboBox* box : {BoxA, BoxB}) {
        for (const TExtrapolationRow& row : Extrapolations())
            box->addItem(QString::fromUtf8(row.Caption));
        layout->addWidget(box);
        // Connected once the items are in: the first addItem makes index 0 current, which would
        // already emit Changed.
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            if (!showing_) emit Changed();
        });
    }
    layout->addStretch(1);
}

void TExtrapolationBoxes::Show(const TSettings1D& settings) {
    // Between the two calls below BoxB still holds its old choice, so a listener calling Take on
    // Changed would read a mixed pair.
    const bool was = std::exchange(showing_, true);
    BoxA->setCurrentIndex(IndexOf(settings.ExtrapolateA));
    BoxB->setCurrentIndex(IndexOf(settings.ExtrapolateB));
    showing_ = was;
}

void TExtrapolationBoxes::Take(TSettings1D& settings) const {
    settings.ExtrapolateA = ModeOf(BoxA);
    settings.ExtrapolateB = ModeOf(BoxB);
}
