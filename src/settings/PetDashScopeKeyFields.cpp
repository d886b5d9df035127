/*
 * Lets the user type, store and remove one keychain key without blocking the window. Saving,
 * clearing and the first look-up all go through keychain(), which runs the work away from the
 * widgets and brings back an outcome together with whether a key exists. That answer updates the
 * state fields, and refresh() then derives the texts, the tone and the clear button from them.
 */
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

PetDashScopeKeyFields::PetDashScopeKeyFields(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("petDashScopeKey"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("keyField"));
    field_->setEchoMode(QLineEdit::Password);
    PanelStyle::setScaledFont(*field_, PanelStyle::TextStyle::body);
    column->addWidget(field_);

    save_ = ButtonRow::button("saveKey");
    clear_ = ButtonRow::button("clearKey", QStringLiteral("清除"), true);
    column->addWidget(ButtonRow::row({save_, clear_}));

    line_ = new ToneLabel(QString(), PanelStyle::TextStyle::caption, ToneLabel::Tone::secondary, this);
    line_->setObjectName(QStringLiteral("keyState"));
    column->addWidget(line_);

    connect(save_, &QPushButton::clicked, this, &PetDashScopeKeyFields::save);
    connect(clear_, &QPushButton::clicked, this, &PetDashScopeKeyFields::clear);
    // textEdited reports only the user's typing, so emptying the field from code after a save does
    // not pass through here.
    connect(field_, &QLineEdit::textEdited, this, [this] {
        problem_.clear();
        refresh();
    });
    // Shows the no-key state at once; the look-up started next corrects it when its answer
    // arrives.
    refresh();
    keychain({}, {});
}

void PetDashScopeKeyFields::keychain(std::function<TypedKeySave()> change,
                                     std::function<void(TypedKeySave)> done) {
    // An answer overtaken by a later save or clear is stale.
    calls_.runLatest(
        [change = std::move(change)] {
            // The look-up follows the change within the same job, so the flag describes the
            // keychain after the save or removal.
            const TypedKeySave outcome = change ? change() : TypedKeySave::blank;
            return std::make_pair(outcome, DashScopeSettings::hasKey());
        },
        [this, done = std::move(done)](const std::pair<TypedKeySave, bool>& answer) {
            hasKey_ = answer.second;
            // Runs before refresh(), so that a problem or saved mark set by the callback is shown
            // in the same pass.
            if (done) {
                done(answer.first);
            }
            refresh();
        });
}

void PetDashScopeKeyFields::save() {
    if (field_->text().trimmed().isEmpty()) {
        return;
    }
    // The text is copied here because the job runs on another thread and must not read the widget.
    keychain(
        [typed = field_->text()] {
            return TypedKey::save(typed, KeychainItems::dashscopeService, KeychainItems::apiKeyAccount);
        },
        [this, typed = field_->text()](TypedKeySave outcome) {
            problem_ = TypedKey::problem(outcome);
            // A key not stored stays in the field, so the user can try again.
            if (outcome != TypedKeySave::stored) {
                return;
            }
            // The user may have typed on while the call ran; only the text that was actually
            // stored is emptied.
            if (field_->text() == typed) {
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
    problem_.clear();
    // No outcome needs handling: the look-up after the removal decides whether a key still counts
    // as stored.
    keychain(
        [] {
            (void)KeychainSecret::remove(KeychainItems::dashscopeService, KeychainItems::apiKeyAccount);
            return TypedKeySave::blank;
        },
        {});
    refresh();
}

void PetDashScopeKeyFields::refresh() {
    field_->setPlaceholderText(hasKey_ ? QStringLiteral("已保存；留空表示不修改")
                                       : QStringLiteral("API Key（可选）"));
    save_->setText(savedFlash_ ? QStringLiteral("已保存") : QStringLiteral("保存"));
    clear_->setEnabled(hasKey_);
    // A problem takes the place of the account line until it is emptied by typing, clearing or a
    // later save.
    if (!problem_.isEmpty()) {
        line_->setText(problem_);
        line_->setTone(ToneLabel::Tone::error);
        return;
    }
    line_->setText(hasKey_ ? QStringLiteral("已使用你的账号") : QStringLiteral("使用默认服务"));
    line_->setTone(ToneLabel::Tone::secondary);
}

}  // namespace orvik
