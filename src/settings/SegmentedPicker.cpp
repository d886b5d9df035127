/*
 * Builds a row of checkable buttons that act as one choice, with current_ as the truth and the
 * buttons' checked states following it. A click and a call from code both go through setCurrent(),
 * but only the click path can emit picked. Colours are written as one style sheet per segment,
 * because the corners and the left border depend on its position.
 */
#include "settings/SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

#include "ui/PanelStyle.h"

namespace orvik {

SegmentedPicker::SegmentedPicker(const QStringList& titles, QWidget* parent)
    : FollowsPalette<QWidget>(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(false);  // so that -1 can show no choice; clicks keep one chosen below
    for (int i = 0; i < titles.size(); ++i) {
        auto* segment = new QPushButton(titles[i], this);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        PanelStyle::setScaledFont(*segment, 11);
        segment->setAttribute(Qt::WA_MacSmallSize);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(segment, i);
        row->addWidget(segment);
        segments_.append(segment);
    }
    // The group is not exclusive, so a click on the chosen segment has already unchecked it when
    // this runs, and setCurrent() checks it again. The comparison must come first, since
    // setCurrent() overwrites current_. Listeners of picked therefore see the new choice in
    // current().
    connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
        const bool changed = index != current_;
        setCurrent(index);  // a click on the chosen segment keeps it chosen
        if (changed) {
            emit picked(index);
        }
    });
    // Comes after the loop, because the colours are applied to the buttons in segments_.
    recolour();
}

void SegmentedPicker::applyColours() {
    using PanelStyle::css;
    const QColor theme = PanelStyle::resolve(PanelStyle::theme(), *this);
    const QColor onTheme =
        PanelStyle::themed(QPalette(), PanelStyle::appearance(*this)).color(QPalette::HighlightedText);
    const QString text = css(PanelStyle::resolve(Color::foam(), *this, 0.85));
    const QString fill = css(PanelStyle::resolve(Color::foam(), *this, 0.08));
    const QString border = css(PanelStyle::resolve(Color::foam(), *this, 0.22));
    const QString pressed = css(PanelStyle::resolve(Color::foam(), *this, 0.18));
    const QString dimText = css(PanelStyle::resolve(Color::foam(), *this, 0.4));
    // With three segments, the first is rounded on the left, the last on the right and the middle
    // one nowhere; a single segment is rounded on both sides. Each segment after the first drops
    // its left border, so the neighbour's right border serves both.
    for (int i = 0; i < count(); ++i) {
        // Rounded only at the row's two ends; neighbours share one hairline.
        const QString left = i == 0 ? QStringLiteral("6px") : QStringLiteral("0px");
        const QString right = i == count() - 1 ? QStringLiteral("6px") : QStringLiteral("0px");
        segments_[i]->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; %4"
                           "border-top-left-radius: %5; border-bottom-left-radius: %5; "
                           "border-top-right-radius: %6; border-bottom-right-radius: %6; padding: 3px 8px; }"
                           "QPushButton:pressed { background: %7; }"
                           "QPushButton:checked { color: %8; background: %9; border-color: %9; }"
                           "QPushButton:disabled { color: %10; }")
                .arg(text, fill, border, i > 0 ? QStringLiteral("border-left: none; ") : QString(), left,
                     right, pressed, css(onTheme), css(theme), dimText));
    }
}

void SegmentedPicker::setCurrent(int index) {
    // An index out of range becomes -1, which matches no button and so unchecks them all: with
    // three segments, 3 and -5 both mean no choice.
    current_ = index >= 0 && index < count() ? index : -1;
    for (int i = 0; i < count(); ++i) {
        segments_[i]->setChecked(i == current_);
    }
}

QPushButton* SegmentedPicker::segment(int index) const {
    return index >= 0 && index < count() ? segments_[index] : nullptr;
}

}  // namespace orvik
