#include "settings/SwitchRow.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "settings/ToneLabel.h"

namespace orvik {

SwitchRow::SwitchRow(const SettingKey<bool>& key, const QString& title, const QString& hint, QWidget* parent)
    : QWidget(parent), key_(key) {
    setObjectName(key.name);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new ToneLabel(title, SettingsStyle::TextStyle::body, ToneLabel::Tone::primary, this);
    auto* hintLabel =
        new ToneLabel(hint, SettingsStyle::TextStyle::caption, ToneLabel::Tone::secondary, this);
    hintLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    texts->addWidget(hintLabel);
    line->addLayout(texts, 1);

    toggle_ = new QCheckBox(this);
    toggle_->setAccessibleName(title);
    toggle_->setChecked(key_.read());
    line->addWidget(toggle_, 0, Qt::AlignRight | Qt::AlignVCenter);
    // `clicked` comes only from the user (and click()), never from setChecked.
    connect(toggle_, &QCheckBox::clicked, this, [this](bool on) {
        key_.write(on);
        emit toggled(on);
    });
}

bool SwitchRow::isOn() const {
    return toggle_->isChecked();
}

}  // namespace orvik
