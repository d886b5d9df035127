#include "settings/PetDashScopeKeyFields.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/DashScopeSettings.h"
#include "core/KeychainSecret.h"
#include "platform/Clock.h"
#include "settings/ButtonRow.h"
#include "settings/ToneLabel.h"
#include "settings/TypedKey.h"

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
    field_->setFont(PanelStyle::font(PanelStyle::TextStyle::body));
    column->addWidget(field_);

    save_ = ButtonRow::button("saveKey");
    clear_ = ButtonRow::button("clearKey", QStringLiteral("清除"), true);
    column->addWidget(ButtonRow::row({save_, clear_}));

    line_ = new ToneLabel(QString(), PanelStyle::TextStyle::caption, ToneLabel::Tone::secondary, this);
    line_->setObjectName(QStringLiteral("keyState"));
    column->addWidget(line_);

    connect(save_, &QPushButton::clicked, this, &PetDashScopeKeyFields::save);
    connect(clear_, &QPushButton::clicked, this, &PetDashScopeKeyFields::clear);
    connect(field_, &QLineEdit::textEdited, this, [this] {
        problem_.clear();
        refresh();
    });
    refresh();
}

void PetDashScopeKeyFields::save() {
    const TypedKeySave outcome =
        TypedKey::save(field_->text(), KeychainItems::dashscopeService, KeychainItems::apiKeyAccount);
    if (outcome == TypedKeySave::blank) {
        return;
    }
    problem_ = TypedKey::problem(outcome);
    hasKey_ = DashScopeSettings::hasKey();
    if (outcome == TypedKeySave::stored) {
        // A key not stored stays in the field, so the user can try again.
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
    problem_.clear();
    hasKey_ = DashScopeSettings::hasKey();
    refresh();
}

void PetDashScopeKeyFields::refresh() {
    field_->setPlaceholderText(hasKey_ ? QStringLiteral("已保存；留空表示不修改")
                                       : QStringLiteral("API Key（可选）"));
    save_->setText(savedFlash_ ? QStringLiteral("已保存") : QStringLiteral("保存"));
    clear_->setEnabled(hasKey_);
    if (!problem_.isEmpty()) {
        line_->setText(problem_);
        line_->setTone(ToneLabel::Tone::error);
        return;
    }
    line_->setText(hasKey_ ? QStringLiteral("已使用你的账号") : QStringLiteral("使用默认服务"));
    line_->setTone(ToneLabel::Tone::secondary);
}

}  // namespace orvik
