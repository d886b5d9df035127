#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/PanelStyle.h"

namespace orvik {

class ChatTimelineView;
class PetStore;
class QuotaBarsView;

// The chat tab: the cloud allowance and the conversation, which takes the rest of the height.
class ChatTab : public QWidget, public Restylable {
    Q_OBJECT
public:
    explicit ChatTab(PetStore& store, QWidget* parent = nullptr);

    QuotaBarsView* quotaBars() const { return quota_; }
    ChatTimelineView* timeline() const { return timeline_; }

    void restyle() override;

private:
    QPointer<PetStore> store_;
    QuotaBarsView* quota_ = nullptr;
    QWidget* timelineCard_ = nullptr;
    ChatTimelineView* timeline_ = nullptr;
};

}  // namespace orvik
