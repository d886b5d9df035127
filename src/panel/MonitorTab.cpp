/*
 * Shows what needs attention and the load of each source, with a button to refresh. Changes in the
 * monitor state pass through follow(), which draws them while the tab is visible and otherwise
 * only marks it stale. showEvent() makes up for the missed drawing, then asks the store for fresh
 * data.
 */
#include "panel/MonitorTab.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "core/SettingKeys.h"
#include "panel/AttentionNowView.h"
#include "panel/SourceLoadsView.h"
#include "panel/TabColumn.h"
#include "store/PetStore.h"

namespace orvik {

// No value means the attention view is hidden altogether. A running item alone gives none; a
// running item with a quotaPressure item gives a list of just the latter. Kinds not named here are
// listed, but do not bring up the view by themselves.
std::optional<QList<AttentionItem>> MonitorTab::nowItems(const QList<AttentionItem>& items) {
    const bool asks = std::any_of(items.begin(), items.end(), [](const AttentionItem& item) {
        return item.kind == AttentionKind::needsConfirm || item.kind == AttentionKind::agentDone ||
               item.kind == AttentionKind::quotaPressure;
    });
    if (!asks) {
        return std::nullopt;
    }
    QList<AttentionItem> shown;
    std::copy_if(items.begin(), items.end(), std::back_inserter(shown), [](const AttentionItem& item) {
        return item.kind != AttentionKind::running && item.kind != AttentionKind::connectorGap;
    });
    return shown;
}

MonitorTab::MonitorTab(PetStore& store, QWidget* parent) : QScrollArea(parent), store_(&store) {
    setObjectName(QStringLiteral("monitorTab"));
    column_ = TabColumn::install(this);

    now_ = new AttentionNowView(widget());
    column_->addWidget(now_);
    loads_ = new SourceLoadsView(widget());
    column_->addWidget(loads_);
    auto* row = new QHBoxLayout;
    refresh_ = new QPushButton(QStringLiteral("刷新"), widget());
    refresh_->setObjectName(QStringLiteral("refreshButton"));
    refresh_->setAutoDefault(false);
    row->addWidget(refresh_);
    row->addStretch(1);
    column_->addLayout(row);
    column_->addStretch(1);

    connect(refresh_, &QPushButton::clicked, this, &MonitorTab::refreshNow);
    MonitorState& monitor = store.monitor();
    // The three signals share a handler because showAttention() reads items, headline and
    // explanation together.
    for (auto changed : {&MonitorState::attentionItemsChanged, &MonitorState::attentionHeadlineChanged,
                         &MonitorState::attentionExplainChanged}) {
        connect(&monitor, changed, this, [this] { follow(&MonitorTab::showAttention); });
    }
    connect(&monitor, &MonitorState::sourceLoadsChanged, this, [this] { follow(&MonitorTab::showLoads); });
    // Called directly: the tab is not visible yet, so follow() would only mark it stale.
    showLoads();
    showAttention();
    restyle();
}

void MonitorTab::follow(void (MonitorTab::*show)()) {
    // Off screen (another tab, or the panel closed) nothing is drawn; the tab catches up as it appears.
    if (!isVisible()) {
        // One flag serves both parts, so showEvent() redraws both whichever of them changed.
        stale_ = true;
        return;
    }
    (this->*show)();
}

void MonitorTab::showLoads() {
    if (store_ != nullptr) {
        loads_->setLoads(store_->monitor().sourceLoads());
    }
}

void MonitorTab::showAttention() {
    if (store_ == nullptr) {
        return;
    }
    const MonitorState& monitor = store_->monitor();
    // Content is set only when there are items to show; a hidden view keeps its old content until
    // then.
    const auto items = nowItems(monitor.attentionItems());
    now_->setVisible(items.has_value());
    if (items) {
        now_->setContent(monitor.attentionHeadline(), monitor.attentionExplain(), *items);
    }
}

void MonitorTab::refreshNow() {
    if (store_ == nullptr) {
        return;
    }
    store_->refresh();
    // The button passes on the stored captureUsage setting, whereas merely appearing passes false.
    store_->scanSourcesOnly(SettingKeys::captureUsage.read());
}

void MonitorTab::showEvent(QShowEvent* event) {
    // The missed changes are drawn from the state already held, before the refresh below is asked
    // for.
    if (stale_) {
        stale_ = false;
        showLoads();
        showAttention();
    }
    QScrollArea::showEvent(event);
    // Selected, or the panel opened on this tab; a window system's own show (a restore) is not an appearance.
    if (!event->spontaneous() && store_ != nullptr) {
        store_->refresh();
        store_->scanSourcesOnly(false);
    }
}

void MonitorTab::restyle() {
    PanelStyle::styleScrollBar(verticalScrollBar(), *this);
    PanelStyle::styleButton(refresh_, *this, PanelStyle::ButtonLook::bordered, PanelStyle::ButtonSize::small);
}

}  // namespace orvik
