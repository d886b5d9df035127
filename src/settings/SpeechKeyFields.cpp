/*
 * Edits the two speech keys through widgets drawn from a few flags and texts. The constructor
 * builds both blocks, shows neither and asks which keys are stored. Each save or clear hands
 * keychain() a change, which runs together with a fresh lookUp(); the answer then updates the
 * flags. The outcome of a save also goes through settle(), which starts the short saved mark or
 * leaves a problem text. refresh() redraws both blocks from that state, so code that changes the
 * state has to end in it.
 */
#include "settings/SpeechKeyFields.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <chrono>

#include "core/DashScopeSettings.h"
#include "core/DoubaoVoiceSettings.h"
#include "core/KeychainSecret.h"
#include "platform/Clock.h"
#include "settings/FieldBox.h"
#include "settings/InkLabel.h"
#include "settings/SymbolButton.h"
#include "voice/DoubaoSpeech.h"

namespace orvik {

using namespace std::chrono_literals;

namespace {

constexpr int kSpacing = 6;
constexpr double kNotePoints = 10;
const QString kSaved = QStringLiteral("已保存");
const QString kSavedSymbol = QStringLiteral("checkmark.circle.fill");
const QString kSaveSymbol = QStringLiteral("key.fill");
const QString kDashScopeLabel = QStringLiteral("API Key（可选）");

// Giving the layout its block at construction installs it there, so widgets added later become
// children of the block.
QVBoxLayout* column(QWidget* block) {
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);
    return stack;
}

// Save and clear side by side, sharing the row equally.
QHBoxLayout* buttonRow(SymbolButton* save, SymbolButton* clear) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (SymbolButton* button : {save, clear}) {
        // With its usual fixed width a button would not grow into its half of the row.
        button->setWide(true);
        row->addWidget(button, 1);
    }
    save->setTint(Ink::theme());
    clear->setDestructive();
    return row;
}

// Starts without text; refresh() fills it in and picks the ink.
InkLabel* note(const QString& name) {
    auto* label = new InkLabel({}, kNotePoints, Ink::foam(0.55));
    label->setObjectName(name);
    label->setWrapping();
    return label;
}

}  // namespace

SpeechKeyFields::SpeechKeyFields(QWidget* parent) : QWidget(parent) {
    auto* stack = column(this);
    stack->addWidget(dashscopeCredentialFields());
    stack->addWidget(doubaoCredentialFields());
    // Comes after both blocks are built, because it ends in refresh(), which uses widgets of both.
    showFor(VoiceProvider::system);
    // An empty change makes this a plain lookup. Until its answer arrives the flags say that no
    // key is stored.
    keychain({});
}

SpeechKeyFields::Stored SpeechKeyFields::lookUp() {
    Stored stored;
    stored.dashscope = DashScopeSettings::hasKey();
    stored.doubao = DoubaoVoiceSettings::hasKey();
    // A stored Doubao key settles this at once; the other sources are asked only without one. With
    // credentials only in the environment, `doubao` is false and `doubaoAnywhere` true.
    stored.doubaoAnywhere =
        stored.doubao || DoubaoSpeech::volcAPIKey().has_value() || DoubaoSpeech::volcCreds().has_value();
    return stored;
}

void SpeechKeyFields::keychain(std::function<std::optional<TypedKeySave>()> change,
                               std::function<void(TypedKeySave)> saved) {
    // The first function runs away from the main thread, so it must not touch widgets or members;
    // it carries everything it needs by value. Only the second one, which receives the answer,
    // changes the blocks.
    calls_.run(
        [change = std::move(change)] {
            std::optional<TypedKeySave> outcome;
            if (change) {
                outcome = change();
            }
            // Looked up after the change, so the flags report what the store really holds, also
            // when the change failed.
            Stored stored = lookUp();
            stored.saved = outcome;
            return stored;
        },
        [this, saved = std::move(saved)](const Stored& stored, bool overtaken) {
            // Stands before the test for an overtaken call, because the outcome belongs to this
            // save's own text and not to the flags. A clear or a plain lookup has no outcome and
            // skips it.
            if (saved && stored.saved) {
                saved(*stored.saved);
            }
            // An answer overtaken by a later save or clear is stale.
            if (overtaken) {
                return;
            }
            dashscopeHasKey_ = stored.dashscope;
            doubaoHasKey_ = stored.doubao;
            doubaoAnywhere_ = stored.doubaoAnywhere;
            refresh();
        });
}

void SpeechKeyFields::settle(QLineEdit* field, const QString& typed, TypedKeySave outcome, QString& problem) {
    // Assigned for every outcome, so it replaces whatever an earlier attempt left behind.
    problem = TypedKey::problem(outcome);
    if (!TypedKey::saved(outcome)) {
        refresh();
        return;
    }
    // If "abc" was saved and the field holds "abcd" by the time the answer comes, the newer text
    // stays, though the saved mark still shows. clear() does not emit textEdited, so the handlers
    // that drop the problem text are not run by it.
    if (field->text() == typed) {
        field->clear();
    }
    flashSaved();
}

QWidget* SpeechKeyFields::dashscopeCredentialFields() {
    dashscope_ = new QWidget(this);
    dashscope_->setObjectName(QStringLiteral("dashscopeKeyBlock"));
    auto* stack = column(dashscope_);
    FieldBox* field = FieldBox::lineField({}, /*secure=*/true);
    dashscopeKey_ = FieldBox::lineEdit(field);
    dashscopeKey_->setObjectName(QStringLiteral("dashscopeKey"));
    stack->addWidget(field);
    // Has no text yet, since refresh() switches it between the normal label and the saved mark.
    dashscopeSave_ = new SymbolButton({}, kSaveSymbol);
    dashscopeSave_->setObjectName(QStringLiteral("dashscopeSave"));
    dashscopeClear_ = new SymbolButton(QStringLiteral("清除"), QStringLiteral("trash"));
    dashscopeClear_->setObjectName(QStringLiteral("dashscopeClear"));
    stack->addLayout(buttonRow(dashscopeSave_, dashscopeClear_));
    dashscopeNoteLabel_ = note(QStringLiteral("dashscopeNote"));
    stack->addWidget(dashscopeNoteLabel_);
    connect(dashscopeSave_, &QPushButton::clicked, this, &SpeechKeyFields::saveDashScopeKey);
    // textEdited fires only for the user's own edits: typing removes the old problem, while
    // clearing the field from code does not come through here.
    connect(dashscopeKey_, &QLineEdit::textEdited, this, [this] {
        dashscopeProblem_.clear();
        refresh();
    });
    connect(dashscopeClear_, &QPushButton::clicked, this, &SpeechKeyFields::clearDashScopeKey);
    return dashscope_;
}

QWidget* SpeechKeyFields::doubaoCredentialFields() {
    doubao_ = new QWidget(this);
    doubao_->setObjectName(QStringLiteral("doubaoKeyBlock"));
    auto* stack = column(doubao_);
    FieldBox* key = FieldBox::lineField({}, /*secure=*/true);
    doubaoKey_ = FieldBox::lineEdit(key);
    doubaoKey_->setObjectName(QStringLiteral("doubaoKey"));
    stack->addWidget(key);
    FieldBox* resource = FieldBox::lineField(QStringLiteral("Resource ID"), false, /*monospaced=*/true);
    doubaoResourceID_ = FieldBox::lineEdit(resource);
    doubaoResourceID_->setObjectName(QStringLiteral("doubaoResourceID"));
    // Filled in before textChanged is connected further down. Otherwise refresh() would run while
    // the speaker field, the warning and the note are still null.
    doubaoResourceID_->setText(
        DoubaoVoiceSettings::resourceIDOverride().value_or(QString(DoubaoVoiceSettings::defaultResourceID)));
    stack->addWidget(resource);
    FieldBox* speaker = FieldBox::lineField(QStringLiteral("Speaker"), false, /*monospaced=*/true);
    doubaoSpeaker_ = FieldBox::lineEdit(speaker);
    doubaoSpeaker_->setObjectName(QStringLiteral("doubaoSpeaker"));
    // Without an override the default stands here as real text, not as a placeholder, so a save
    // passes it on like a typed value.
    doubaoSpeaker_->setText(
        DoubaoVoiceSettings::speakerOverride().value_or(QString(DoubaoVoiceSettings::defaultSpeaker)));
    stack->addWidget(speaker);
    doubaoSave_ = new SymbolButton({}, kSaveSymbol);
    doubaoSave_->setObjectName(QStringLiteral("doubaoSave"));
    doubaoClear_ = new SymbolButton(QStringLiteral("清除 key"), QStringLiteral("trash"));
    doubaoClear_->setObjectName(QStringLiteral("doubaoClear"));
    stack->addLayout(buttonRow(doubaoSave_, doubaoClear_));
    doubaoWarning_ = new InkLabel({}, kNotePoints, Ink::krill(0.9));
    doubaoWarning_->setObjectName(QStringLiteral("doubaoMismatch"));
    doubaoWarning_->setWrapping();
    stack->addWidget(doubaoWarning_);
    doubaoNote_ = note(QStringLiteral("doubaoNote"));
    stack->addWidget(doubaoNote_);
    connect(doubaoSave_, &QPushButton::clicked, this, &SpeechKeyFields::saveDoubaoVoice);
    connect(doubaoKey_, &QLineEdit::textEdited, this, [this] {
        doubaoProblem_.clear();
        refresh();
    });
    connect(doubaoClear_, &QPushButton::clicked, this, &SpeechKeyFields::clearDoubaoKey);
    // The warning follows what is typed, saved or not.
    connect(doubaoResourceID_, &QLineEdit::textChanged, this, &SpeechKeyFields::refresh);
    // Both fields are watched, because the warning depends on the pair: changing either one can
    // cause or remove a mismatch.
    connect(doubaoSpeaker_, &QLineEdit::textChanged, this, &SpeechKeyFields::refresh);
    return doubao_;
}

void SpeechKeyFields::showFor(VoiceProvider provider) {
    // The cloned voice shares the DashScope block with Qwen speech; only the wording of its note
    // differs.
    const bool cloned = provider == VoiceProvider::cosyClone;
    dashscopeNote_ = cloned ? QStringLiteral("默认即可克隆。有自己的账号时再填写。")
                            : QStringLiteral("默认即可使用。有自己的账号时再填写。");
    dashscope_->setVisible(provider == VoiceProvider::qwenTTS || cloned);
    doubao_->setVisible(provider == VoiceProvider::doubao);
    // For the system voice the whole widget is hidden, not just its blocks, so it takes no room in
    // the page's layout.
    setVisible(provider != VoiceProvider::system);
    refresh();
}

std::optional<QString> SpeechKeyFields::mismatch(const QString& resourceID, const QString& speaker) {
    const QString compatible = DoubaoVoiceSettings::compatibleResourceID(resourceID, speaker);
    // Compared with the trimmed entry, so blanks around a fitting id cause no warning.
    if (compatible == resourceID.trimmed()) {
        return std::nullopt;
    }
    return compatible;
}

// Draws both blocks, also the hidden one, so a block is up to date when showFor() reveals it. It
// only reads the state and the two id fields, and can be called at any time once both blocks
// exist.
void SpeechKeyFields::refresh() {
    dashscopeKey_->setPlaceholderText(kDashScopeLabel + (dashscopeHasKey_
                                                             ? QStringLiteral(" 已保存在系统密钥环；留空不变")
                                                             : QStringLiteral("（保存到系统密钥环）")));
    // One flag serves both save buttons; since at most one block shows, the user sees the mark
    // only on the visible one.
    dashscopeSave_->setText(savedFlash_ ? kSaved : QStringLiteral("保存"));
    dashscopeSave_->setSymbol(savedFlash_ ? kSavedSymbol : kSaveSymbol);
    dashscopeClear_->setEnabled(dashscopeHasKey_);
    // A problem takes precedence over the usual note until the user edits the key, clears it or
    // saves again.
    if (!dashscopeProblem_.isEmpty()) {
        dashscopeNoteLabel_->setText(dashscopeProblem_);
        dashscopeNoteLabel_->setInk(Ink::red());
    } else {
        dashscopeNoteLabel_->setText(dashscopeHasKey_ ? QStringLiteral("系统密钥环：已配置")
                                                      : dashscopeNote_);
        dashscopeNoteLabel_->setInk(dashscopeHasKey_ ? Ink::theme(0.75) : Ink::foam(0.55));
    }

    doubaoKey_->setPlaceholderText(doubaoHasKey_
                                       ? QStringLiteral("豆包语音 API key 已保存在系统密钥环；留空不变")
                                       : QStringLiteral("豆包语音 API key（保存到系统密钥环）"));
    doubaoSave_->setText(savedFlash_ ? kSaved : QStringLiteral("保存豆包语音"));
    doubaoSave_->setSymbol(savedFlash_ ? kSavedSymbol : kSaveSymbol);
    // Follows the Keychain item alone: a key found only in the environment cannot be removed from
    // here.
    doubaoClear_->setEnabled(doubaoHasKey_);
    // Takes the texts as they stand in the fields, not the stored settings.
    const auto compatible = mismatch(doubaoResourceID_->text(), doubaoSpeaker_->text());
    doubaoWarning_->setText(compatible
                                ? QStringLiteral("当前 speaker 与 Resource ID 不匹配，试听时会自动使用 ") +
                                      *compatible + QStringLiteral("。")
                                : QString());
    doubaoWarning_->setVisible(compatible.has_value());
    if (!doubaoProblem_.isEmpty()) {
        doubaoNote_->setText(doubaoProblem_);
        doubaoNote_->setInk(Ink::red());
        // Keeps the usual note below from overwriting the problem, so drawing that must happen in
        // every case belongs above this point.
        return;
    }
    doubaoNote_->setText(
        doubaoHasKey_ || doubaoAnywhere_
            ? QStringLiteral("豆包语音 key 已配置；它不是方舟/对话 API key。旧 VOLC_APPID/VOLC_TOKEN "
                             "环境文件仍兼容。")
            : QStringLiteral("这里要填豆包语音/火山语音 key，不是方舟对话 key；未配置会回退系统语音。"));
    // The ink looks only at the Keychain item, while the text above accepts any source.
    // Credentials from the environment alone therefore give the "configured" text in the plain
    // ink.
    doubaoNote_->setInk(doubaoHasKey_ ? Ink::theme(0.75) : Ink::foam(0.55));
}

void SpeechKeyFields::saveDashScopeKey() {
    // Passed as typed: it is trimmed and checked on the way; a blank text keeps the stored key. The flags
    // follow the read-back.
    const QString typed = dashscopeKey_->text();
    // The text is captured twice: once to be stored, and once so that settle() can tell whether
    // the field has changed since.
    keychain(
        [typed] {
            return TypedKey::save(typed, KeychainItems::dashscopeService, KeychainItems::apiKeyAccount);
        },
        [this, typed](TypedKeySave outcome) { settle(dashscopeKey_, typed, outcome, dashscopeProblem_); });
}

void SpeechKeyFields::clearDashScopeKey() {
    // Returning no outcome keeps a clear away from settle(), so it never shows the saved mark.
    keychain([]() -> std::optional<TypedKeySave> {
        (void)KeychainSecret::remove(KeychainItems::dashscopeService, KeychainItems::apiKeyAccount);
        return std::nullopt;
    });
    dashscopeKey_->clear();
    dashscopeProblem_.clear();
    // Dropped at once, without waiting for the store. If the item is still there, the lookup after
    // the removal sets the flag again.
    dashscopeHasKey_ = false;
    refresh();
}

void SpeechKeyFields::saveDoubaoVoice() {
    const QString typed = doubaoKey_->text();
    keychain(
        [typed] {
            return TypedKey::save(typed, KeychainItems::doubaoVoiceService, KeychainItems::apiKeyAccount);
        },
        [this, typed](TypedKeySave outcome) { settle(doubaoKey_, typed, outcome, doubaoProblem_); });
    // Handed over right away, without waiting for the key, so the resource id and speaker are
    // passed on even when saving the key fails.
    DoubaoVoiceSettings::setResourceID(doubaoResourceID_->text());
    DoubaoVoiceSettings::setSpeaker(doubaoSpeaker_->text());
}

// Removes only the key; the resource id and the speaker stay as they are.
void SpeechKeyFields::clearDoubaoKey() {
    keychain([]() -> std::optional<TypedKeySave> {
        (void)KeychainSecret::remove(KeychainItems::doubaoVoiceService, KeychainItems::apiKeyAccount);
        return std::nullopt;
    });
    doubaoKey_->clear();
    doubaoProblem_.clear();
    // doubaoAnywhere_ is left for the lookup to decide, since credentials may remain outside the
    // Keychain. Until then the note can still say that a key is configured.
    doubaoHasKey_ = false;
    refresh();
}

void SpeechKeyFields::flashSaved() {
    savedFlash_ = true;
    refresh();
    // Each save ends the mark one second after itself; an earlier save's end is not put off by a later one.
    Clock::shared().singleShot(1s, this, [this] {
        // With saves at 0 s and 0.6 s, the first timer ends the mark at 1 s and the second, at 1.6
        // s, finds it already off.
        savedFlash_ = false;
        refresh();
    });
}

}  // namespace orvik
