#include "settings/PetDashScopeKeyFields.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "core/DashScopeSettings.h"
#include "core/KeychainSecret.h"
#include "platform/Clock.h"
#include "platform/SecretBackend.h"
#include "settings/ButtonRow.h"
#include "settings/ToneLabel.h"

namespace orvik {

using namespace std::chrono_literals;

PetDashScopeKeyFields::PetDashScopeKeyFields(QWidget* parent) : QWidget(parent) {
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
    keychain({}, {});
}

void PetDashScopeKeyFields::keychain(std::function<bool()> change, std::function<void(bool)> done) {
    ++pending_;
    const int call = ++latest_;
    QtConcurrent::run(&SecretBackend::callThread(), [change = std::move(change)] {
        const bool changed = change ? change() : true;
        return std::make_pair(changed, DashScopeSettings::hasKey());
    }).then(this, [this, call, done = std::move(done)](const std::pair<bool, bool>& answer) {
        --pending_;
        // An answer overtaken by a later save or clear is stale.
        if (call != latest_) {
            return;
        }
        hasKey_ = answer.second;
        if (done) {
            done(answer.first);
        }
        refresh();
    });
}

void PetDashScopeKeyFields::save() {
    const QString key = field_->text().trimmed();
    if (key.isEmpty()) {
        return;
    }
    keychain(
        [key] {
            return KeychainSecret::save(key, KeychainItems::dashscopeService, KeychainItems::apiKeyAccount);
        },
        [this, key](bool stored) {
            // A refused save keeps the typed key in the field, so the user can try again.
            if (!stored) {
                return;
            }
            if (field_->text().trimmed() == key) {
                field_->clear();
            }
            savedFlash_ = true;
            Clock::shared().singleShot(1s, this, [this] {
                savedFlash_ = false;
                refresh();
            });
        });
}

void PetDashScopeKeyFields::clear() {
    field_->clear();
    keychain(
        [] { return KeychainSecret::remove(KeychainItems::dashscopeService, KeychainItems::apiKeyAccount); },
        {});
}

void PetDashScopeKeyFields::refresh() {
    field_->setPlaceholderText(hasKey_ ? QStringLiteral("已保存；留空表示不修改")
                                       : QStringLiteral("API Key（可选）"));
    save_->setText(savedFlash_ ? QStringLiteral("已保存") : QStringLiteral("保存"));
    clear_->setEnabled(hasKey_);
    line_->setText(hasKey_ ? QStringLiteral("已使用你的账号") : QStringLiteral("使用默认服务"));
}

}  // namespace orvik
