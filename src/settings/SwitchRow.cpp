/*
 * Binds a toggle to one stored boolean: the value is read once while the row is built, and each
 * click writes it back and is then announced. Later changes made to the setting elsewhere are not
 * picked up.
 */
#include "settings/SwitchRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "settings/ToneLabel.h"
#include "ui/ToggleSwitch.h"

namespace orvik {

SwitchRow::SwitchRow(const SettingKey<bool>& key, const QString& title, const QString& hint, QWidget* parent)
    : QWidget(parent), key_(key) {
    setObjectName(key.name);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new ToneLabel(title, PanelStyle::TextStyle::body, ToneLabel::Tone::primary, this);
    auto* hintLabel = new ToneLabel(hint, PanelStyle::TextStyle::caption, ToneLabel::Tone::secondary, this);
    hintLabel->setObjectName(QStringLiteral("hint"));
    hintLabel->setWordWrap(true);
    hint_ = hintLabel;
    texts->addWidget(titleLabel);
    texts->addWidget(hintLabel);
    line->addLayout(texts, 1);

    toggle_ = new ToggleSwitch(this);
    toggle_->setAccessibleName(title);
    toggle_->setChecked(key_.read());
    line->addWidget(toggle_, 0, Qt::AlignRight | Qt::AlignVCenter);
    // `clicked` comes only from the user (and click()), never from setChecked.
    connect(toggle_, &ToggleSwitch::clicked, this, [this](bool on) {
        // Written before the signal, so a slot that reads the setting gets the new value.
        key_.write(on);
        emit toggled(on);
    });
}

bool SwitchRow::isOn() const {
    // Reports what the switch shows, which after holdOn() can differ from the setting.
    return toggle_->isChecked();
}

void SwitchRow::holdOn(const QString& hint) {
    // setChecked() emits no `clicked`, so nothing is written: a stored "off" stays stored while
    // the switch shows on.
    toggle_->setChecked(true);
    toggle_->setEnabled(false);
    hint_->setText(hint);
}

}  // namespace orvik
