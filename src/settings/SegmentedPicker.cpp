#include "settings/SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

#include "ui/PanelStyle.h"

namespace orvik {

SegmentedPicker::SegmentedPicker(const QStringList& titles, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(false);  // so that -1 can show no choice; clicks keep one chosen below
    for (int i = 0; i < titles.size(); ++i) {
        auto* segment = new QPushButton(titles[i], this);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setFont(PanelStyle::font(11));
        segment->setAttribute(Qt::WA_MacSmallSize);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(segment, i);
        row->addWidget(segment);
        segments_.append(segment);
    }
    connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
        const bool changed = index != current_;
        setCurrent(index);  // a click on the chosen segment keeps it chosen
        if (changed) {
            emit picked(index);
        }
    });
}

void SegmentedPicker::setCurrent(int index) {
    current_ = index >= 0 && index < count() ? index : -1;
    for (int i = 0; i < count(); ++i) {
        segments_[i]->setChecked(i == current_);
    }
}

QPushButton* SegmentedPicker::segment(int index) const {
    return index >= 0 && index < count() ? segments_[index] : nullptr;
}

}  // namespace orvik
