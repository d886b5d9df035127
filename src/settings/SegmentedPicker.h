#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include "settings/FollowsPalette.h"

class QButtonGroup;
class QPushButton;

namespace orvik {

// A segmented control: one exclusive button per choice in a row, the chosen one filled with the theme colour
// in either appearance. Choosing from code signals nothing; the user's click signals `picked` with the
// segment's index, only when it changes the choice.
class SegmentedPicker : public FollowsPalette<QWidget> {
    Q_OBJECT
public:
    explicit SegmentedPicker(const QStringList& titles, QWidget* parent = nullptr);

    int current() const { return current_; }
    // -1: no segment chosen.
    void setCurrent(int index);
    QPushButton* segment(int index) const;
    int count() const { return int(segments_.size()); }

signals:
    void picked(int index);

protected:
    void applyColours() override;

private:
    QButtonGroup* group_ = nullptr;
    QList<QPushButton*> segments_;
    int current_ = -1;
};

}  // namespace orvik
