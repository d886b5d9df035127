#include "settings/PetDashScopeKeyFields.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/DashScopeSettings.h"
#include "core/KeychainSecret.h"
#include "platform/Clock.h"
#include "settings/ButtonRow.h"
#include "settings/ToneLabel.h"

namespace orvik {

using namespace std::chrono_literals;

PetDashScopeKeyFields::PetDashScopeKeyFields(QWidget* parent)
    : QWidget(parent), hasKey_(DashScopeSettings::hasKey()) {
    setObjectName(QStringLiteral("petDashScopeKey"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("keyField"));
    field_->setEchoMode(QLineEdit::Password);
    field_->setFont(SettingsStyle::font(SettingsStyle::TextStyle::body));
    column->addWidget(field_);

    save_ = ButtonRow::button("saveKey");
    clear_ = ButtonRow::button("clearKey", QStringLiteral("清除"), true);
    column->addWidget(ButtonRow::row({save_, clear_}));

    line_ = new ToneLabel(QString(), SettingsStyle::TextStyle::caption, ToneLabel::Tone::secondary, this);
    line_->setObjectName(QStringLiteral("keyState"));
    column->addWidget(line_);

    connect(save_, &QPushButton::clicked, this, &PetDashScopeKeyFields::save);
    connect(clear_, &QPushButton::clicked, this, &PetDashScopeKeyFields::clear);
    refresh();
}

void PetDashScopeKeyFields::save() {
    const QString key = field_->text().trimmed();
    if (key.isEmpty()) {
        return;
    }
    const bool stored =
        KeychainSecret::save(key, KeychainItems::dashscopeService, KeychainItems::apiKeyAccount);
    hasKey_ = DashScopeSettings::hasKey();
    if (stored) {
        // A refused save keeps the typed key in the field, so the user can try again.
        field_->clear();
        savedFlash_ = true;
        Clock::shared().singleShot(1s, this, [this] {
            savedFlash_ = false;
            refresh();
        });
    }
    refresh();
}

void PetDashScopeKeyFields::clear() {
    KeychainSecret::remove(KeychainItems::dashscopeService, KeychainItems::apiKeyAccount);
    field_->clear();
    hasKey_ = DashScopeSettings::hasKey();
    refresh();
}

void PetDashScopeKeyFields::refresh() {
    field_->setPlaceholderText(hasKey_ ? QStringLiteral("已保存；留空表示不修改")
                                       : QStringLiteral("API Key（可选）"));
    save_->setText(savedFlash_ ? QStringLiteral("已保存") : QStringLiteral("保存"));
    clear_->setEnabled(hasKey_);
    line_->setText(hasKey_ ? QStringLiteral("已使用你的账号") : QStringLiteral("使用默认服务"));
}

}  // namespace orvik
