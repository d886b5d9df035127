/*
 * Shows a running creation job as a stage line, a bar and a row of badges. The constructor builds
 * the fixed widgets once, and refresh() then copies the current creation state into them. Badges
 * are rebuilt only when the sorted list of names differs from the one kept from the last call. The
 * state is held by reference, so it must outlive every refresh.
 */
#include "studio/PetStudioProgressPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "store/CreationState.h"
#include "ui/ClampedLabel.h"
#include "ui/PanelStyle.h"

namespace orvik {

using namespace PanelStyle;

namespace {

// The bar counts in whole numbers, so one step is a tenth of a percent.
constexpr int kBarSteps = 1000;

}  // namespace

PetStudioProgressPanel::PetStudioProgressPanel(const CreationState& creation, QWidget* parent)
    : PetStudioCard([](const QWidget& w) { return primary(w, 0.035); }, 12, parent), creation_(creation) {
    setObjectName(QStringLiteral("progressPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* stageRow = new QHBoxLayout;
    stageRow->setSpacing(8);
    stageRow->addWidget(activityIndicator(this), 0, Qt::AlignVCenter);
    stage_ = new ClampedLabel(2, this);
    stage_->setObjectName(QStringLiteral("stage"));
    stage_->setFont(sized(11.5));
    PanelStyle::setTextColor(stage_, secondary(*this));
    stageRow->addWidget(stage_, 1);
    column->addLayout(stageRow);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    column->addWidget(bar_);
    badgeRow_ = new QWidget(this);
    badgeRow_->setObjectName(QStringLiteral("badges"));
    auto* badgeLine = new QHBoxLayout(badgeRow_);
    badgeLine->setContentsMargins(0, 0, 0, 0);
    badgeLine->setSpacing(5);
    column->addWidget(badgeRow_);
    // Comes last because it writes to the label, bar and badge row created above.
    refresh();
}

void PetStudioProgressPanel::refresh() {
    stage_->setFullText(creation_.genProgress().value_or(kGenerating));
    // Clamped first, so a fraction outside 0 to 1 stays within the bar's range; 0.4567 becomes
    // 456.7 and rounds to 457.
    bar_->setValue(int(std::lround(std::clamp(creation_.genFraction(), 0.0, 1.0) * kBarSteps)));
    QStringList names = creation_.genCompletedSets();
    // Sorting before the comparison in showBadges() means that the same sets in another order
    // cause no rebuild.
    names.sort();
    showBadges(names);
}

void PetStudioProgressPanel::showBadges(const QStringList& names) {
    // Set before the early return: on the first call with no names the lists are equal, yet the
    // row must still be hidden.
    badgeRow_->setVisible(!names.isEmpty());
    if (names == badges_) {
        return;
    }
    badges_ = names;
    QLayout* line = badgeRow_->layout();
    // Empties the row, including the trailing stretch, whose widget() is null and so harmless to
    // delete. The widget goes first, since it is reached through the item.
    while (QLayoutItem* item = line->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor green = resolve(PanelStyle::systemGreen(), *this);
    for (const QString& name : names) {
        auto* badge = new PetStudioCard(
            [](const QWidget& w) { return resolve(PanelStyle::systemGreen(), w, 0.13); }, 9, badgeRow_);
        badge->setObjectName(QStringLiteral("badge"));
        auto* inner = new QHBoxLayout(badge);
        inner->setContentsMargins(7, 3, 7, 3);
        inner->setSpacing(3);
        inner->addWidget(symbolLabel(QStringLiteral("checkmark"), green, sized(9.5, QFont::Medium), badge));
        inner->addWidget(textLabel(name, sized(9.5, QFont::Medium), green, badge));
        line->addWidget(badge);
    }
    // The loop above removed the old stretch, so each rebuild adds a new one to keep the badges
    // packed at the leading edge.
    static_cast<QHBoxLayout*>(line)->addStretch(1);
}

}  // namespace orvik
