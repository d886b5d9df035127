#include "panel/ChatTab.h"

#include <QPainter>
#include <QVBoxLayout>

#include "panel/ChatTimelineView.h"
#include "panel/QuotaBarsView.h"
#include "store/PetStore.h"

namespace orvik {

namespace {

// The faint rounded card the conversation scrolls on.
class TimelineCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        PanelStyle::paintCard(painter, QRectF(rect()), PanelStyle::resolve(Color::foam(), *this, 0.04), 12);
    }
};

}  // namespace

ChatTab::ChatTab(PetStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("chatTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    quota_ = new QuotaBarsView(this);
    quota_->setQuota(store.account().quota());
    column->addWidget(quota_);

    timelineCard_ = new TimelineCard(this);
    timelineCard_->setObjectName(QStringLiteral("timelineCard"));
    auto* inCard = new QVBoxLayout(timelineCard_);
    // Inside the rounded corners: the conversation's column is square and opaque.
    inCard->setContentsMargins(4, 4, 4, 4);
    timeline_ = new ChatTimelineView(store.chat().timeline(), timelineCard_);
    inCard->addWidget(timeline_);
    column->addWidget(timelineCard_, 1);

    connect(&store.account(), &AccountState::quotaChanged, this, [this] {
        if (store_ != nullptr) {
            quota_->setQuota(store_->account().quota());
        }
    });
}

void ChatTab::restyle() {
    timelineCard_->update();
}

}  // namespace orvik
