#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <optional>

#include "monitor/AttentionEngine.h"
#include "ui/PanelStyle.h"

class QPushButton;
class QVBoxLayout;

namespace orvik {

class AttentionNowView;
class PetStore;
class SourceLoadsView;

// The monitor tab: what the coding agents need from the user (the now card, while something asks for them)
// and how much of each agent's allowance is spent, with a refresh button, in a scrolling column. Each time
// the tab comes on screen it syncs with the cloud and rescans the agents once; there is no timer. The cards
// follow the store while the tab is on screen, and catch up when it comes back.
class MonitorTab : public QScrollArea, public Restylable {
    Q_OBJECT
public:
    explicit MonitorTab(PetStore& store, QWidget* parent = nullptr);

    // The items the now card shows: none while no item asks for the user (a confirmation, a finished agent,
    // quota pressure); else the ranked items without the running and connector-gap ones, in their order.
    static std::optional<QList<AttentionItem>> nowItems(const QList<AttentionItem>& items);

    AttentionNowView* nowCard() const { return now_; }
    SourceLoadsView* loads() const { return loads_; }
    QPushButton* refreshButton() const { return refresh_; }
    QVBoxLayout* column() const { return column_; }

    // "刷新": one sync, then a rescan, with a usage capture when the usage setting is on.
    void refreshNow();

    void restyle() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs `show` now while the tab is on screen; else remembers that the cards are behind.
    void follow(void (MonitorTab::*show)());
    void showAttention();
    void showLoads();

    QPointer<PetStore> store_;
    QVBoxLayout* column_ = nullptr;
    AttentionNowView* now_ = nullptr;
    SourceLoadsView* loads_ = nullptr;
    QPushButton* refresh_ = nullptr;
    bool stale_ = false;
};

}  // namespace orvik
