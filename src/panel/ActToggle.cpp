/*
 * Builds a settings row whose switch, stored choice and status line are kept in step by signals. A
 * press runs setGuard, which writes the setting and calls the store; a change of the setting from
 * elsewhere comes back through showStored. The status text takes its own path, from the monitor
 * state to showStatus, so it can change without the switch moving.
 */
#include "panel/ActToggle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/SettingKeys.h"
#include "platform/SymbolIcons.h"
#include "platform/UserDefaults.h"
#include "store/PetStore.h"
#include "ui/ToggleSwitch.h"

namespace orvik {

ActToggle::ActToggle(PetStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("actToggle"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(9, 9, 9, 9);
    column->setSpacing(4);

    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    icon_ = new QLabel(this);
    label_ = PanelStyle::plainLabel(this);
    label_->setText(QStringLiteral("Act 权限守门（改动必问你）"));
    switch_ = new ToggleSwitch(this);
    switch_->setAccessibleName(label_->text());
    row->addWidget(icon_);
    row->addWidget(label_);
    row->addStretch(1);
    row->addWidget(switch_);
    column->addLayout(row);

    status_ = PanelStyle::plainLabel(this, QStringLiteral("guardStatus"));
    status_->setWordWrap(true);
    column->addWidget(status_);

    showStored();
    showStatus();
    connect(switch_, &ToggleSwitch::toggled, this, &ActToggle::setGuard);
    connect(&store.monitor(), &MonitorState::guardStatusChanged, this, &ActToggle::showStatus);
    // The signal carries the key that changed, so other settings leave the switch alone.
    connect(&UserDefaults::shared(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingKeys::act.name) {
            showStored();
        }
    });
    // Comes last because it uses the icon, labels and switch created above.
    restyle();
}

void ActToggle::setGuard(bool on) {
    SettingKeys::act.write(on);
    // The pointer is null once the store is destroyed; the choice written above then stays.
    if (store_ == nullptr) {
        return;
    }
    if (!store_->setActConnected(on)) {
        // The guard stays as the agent's settings hold it; so does the switch.
        SettingKeys::act.write(!on);
        // Puts the switch back without a second call to the store, as showStored blocks its
        // signals.
        showStored();
    }
}

void ActToggle::showStored() {
    // Without the blocker, setChecked would emit toggled and run setGuard as if the user had
    // pressed the switch.
    const QSignalBlocker quiet(switch_);
    switch_->setChecked(SettingKeys::act.read());
}

void ActToggle::showStatus() {
    const QString text = store_ != nullptr ? store_->monitor().guardStatus() : QString();
    status_->setText(text);
    // An empty text hides the label, so the layout gives it no room.
    status_->setVisible(!text.isEmpty());
}

void ActToggle::restyle() {
    icon_->setPixmap(SymbolIcons::pixmap(QStringLiteral("shield.lefthalf.filled"),
                                         PanelStyle::resolve(Color::foam(), *this), PanelStyle::scaled(10),
                                         devicePixelRatioF()));
    label_->setFont(PanelStyle::font(11));
    PanelStyle::setTextColor(label_, PanelStyle::resolve(Color::foam(), *this, 0.85));
    status_->setFont(PanelStyle::font(10));
    PanelStyle::setTextColor(status_, PanelStyle::resolve(Color::krill(), *this, 0.9));
    switch_->setTint(PanelStyle::theme());
    update();
}

void ActToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PanelStyle::paintCard(painter, QRectF(rect()), PanelStyle::resolve(Color::foam(), *this, 0.05));
}

}  // namespace orvik
