/*
 * Edits the chat provider's settings and reflects whether its key is stored. Text fields and
 * picker feed the view's state, and refresh() derives the titles, buttons and status line from it.
 * Key changes and checks go through keychain(), which works on another thread and later updates
 * hasKey_ on the view's thread. Saving, clearing and picking a provider each start such a call,
 * and only the latest call's answer is taken.
 */
#include "settings/LLMSettingsView.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "core/KeychainSecret.h"
#include "platform/Clock.h"
#include "settings/ButtonRow.h"
#include "settings/ToneLabel.h"
#include "settings/TypedKey.h"

namespace orvik {

using namespace std::chrono_literals;

namespace {

// Each provider has an account of its own, so a key saved for one leaves the others' keys alone.
QString keyAccount(LLMProvider provider) {
    return KeychainItems::llmAccountPrefix + LLMProviders::rawValue(provider);
}

QLineEdit* field(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    PanelStyle::setScaledFont(*edit, PanelStyle::TextStyle::body);
    return edit;
}

}  // namespace

LLMSettingsView::LLMSettingsView(QWidget* parent) : QWidget(parent), provider_(LLMSettings::provider()) {
    setObjectName(QStringLiteral("llmSettings"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    const auto addRow = [&](const QString& title, QWidget* value) {
        auto* label = new ToneLabel(title, PanelStyle::TextStyle::body, ToneLabel::Tone::primary, this);
        // The row count is one past the last row, so each call adds below the rows before it.
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(value, row, 1);
        return label;
    };

    picker_ = new QComboBox(this);
    picker_->setObjectName(QStringLiteral("provider"));
    PanelStyle::setScaledFont(*picker_, PanelStyle::TextStyle::body);
    for (LLMProvider p : LLMProviders::all()) {
        picker_->addItem(providerLabel(p), LLMProviders::rawValue(p));
    }
    // The items were added in the order of all(), so a position there is also the picker's index.
    // The signal is connected further down, so this choice does not run providerPicked().
    picker_->setCurrentIndex(int(LLMProviders::all().indexOf(provider_)));
    addRow(QStringLiteral("提供商"), picker_);
    model_ = field("model", this);
    model_->setText(LLMSettings::model(provider_));
    addRow(QStringLiteral("模型或接入点 ID"), model_);
    baseURL_ = field("baseURL", this);
    baseURL_->setText(LLMSettings::baseURL(provider_));
    addRow(QStringLiteral("Base URL"), baseURL_);
    key_ = field("apiKey", this);
    key_->setEchoMode(QLineEdit::Password);
    // The title stays empty here, because its text depends on hasKey_ and is set by refresh().
    keyTitle_ = addRow(QString(), key_);
    keyTitle_->setObjectName(QStringLiteral("apiKeyTitle"));

    save_ = ButtonRow::button("saveModel");
    clear_ = ButtonRow::button("clearModelKey", QStringLiteral("清除 key"), true);
    grid->addWidget(ButtonRow::row({save_, clear_}), grid->rowCount(), 0, 1, 2);

    status_ = new ToneLabel(QString(), PanelStyle::TextStyle::caption, ToneLabel::Tone::secondary, this);
    status_->setObjectName(QStringLiteral("modelStatus"));
    status_->setWordWrap(true);
    grid->addWidget(status_, grid->rowCount(), 0, 1, 2);
    grid->setColumnStretch(1, 1);

    // With nothing to change and nothing to do afterwards, this only asks whether a key is stored.
    // hasKey_ stays false until the answer comes.
    keychain({}, {});

    connect(picker_, &QComboBox::currentIndexChanged, this, &LLMSettingsView::providerPicked);
    for (QLineEdit* edit : {model_, baseURL_, key_}) {
        connect(edit, &QLineEdit::textChanged, this, &LLMSettingsView::refresh);
    }
    // textEdited comes from the user's typing but not from setText() or clear(), so an error
    // message lasts until the user edits the key.
    connect(key_, &QLineEdit::textEdited, this, [this] {
        problem_.clear();
        refresh();
    });
    connect(save_, &QPushButton::clicked, this, &LLMSettingsView::save);
    connect(clear_, &QPushButton::clicked, this, &LLMSettingsView::clearKey);
    refresh();
}

QString LLMSettingsView::providerLabel(LLMProvider provider) {
    switch (provider) {
        case LLMProvider::deepSeek:
            return QStringLiteral("DeepSeek（备用）");
        case LLMProvider::ark:
            return QStringLiteral("豆包方舟（推荐）");
        case LLMProvider::custom:
            return QStringLiteral("自定义");
    }
    return {};
}

// Fields holding only spaces count as blank. A custom service with model and address is complete
// with a stored key and an empty key field, or with a typed key and none stored.
bool LLMSettingsView::isCompleteCustom() const {
    return provider_ == LLMProvider::custom && !model_->text().trimmed().isEmpty() &&
           !baseURL_->text().trimmed().isEmpty() && (hasKey_ || !key_->text().trimmed().isEmpty());
}

QString LLMSettingsView::statusText() const {
    // For the two built-in providers the stored key alone decides the text; a custom service
    // depends on the whole form.
    switch (provider_) {
        case LLMProvider::deepSeek:
            return hasKey_ ? QStringLiteral("已使用你填写的 DeepSeek Key")
                           : QStringLiteral("将请求云端 DeepSeek 备用通道");
        case LLMProvider::ark:
            return hasKey_ ? QStringLiteral("已使用你填写的方舟 Key")
                           : QStringLiteral("使用云端豆包（对话+造宠同一套）");
        case LLMProvider::custom:
            return isCompleteCustom() ? QStringLiteral("已使用自定义服务")
                                      : QStringLiteral("尚未生效，请填完整后再保存");
    }
    return {};
}

void LLMSettingsView::providerPicked(int index) {
    // The picker's items carry the provider's raw value; data that matches no provider leaves the
    // view as it is.
    const auto picked = LLMProviders::fromRaw(picker_->itemData(index).toString());
    if (!picked) {
        return;
    }
    provider_ = *picked;
    // Unsaved edits of the previous provider are dropped; nothing is stored until "保存".
    const QSignalBlocker modelQuiet(model_);
    // The fields change one after another. Their signals stay blocked to the end of the function,
    // so refresh() never sees one provider's model beside another's address; the direct call at
    // the end covers all three.
    const QSignalBlocker baseQuiet(baseURL_);
    const QSignalBlocker keyQuiet(key_);
    model_->setText(LLMSettings::model(provider_));
    baseURL_->setText(LLMSettings::baseURL(provider_));
    key_->clear();
    // The last answer was about the previous provider's key, so it no longer counts. The call
    // below asks again, for the account of the provider_ set above.
    hasKey_ = false;
    problem_.clear();
    keychain({}, {});
    refresh();
}

void LLMSettingsView::save() {
    // These three are stored at once and do not wait for the keychain: they stay stored even if
    // the key is then refused.
    LLMSettings::setProvider(provider_);
    LLMSettings::setModel(model_->text(), provider_);
    LLMSettings::setBaseURL(baseURL_->text(), provider_);
    // A blank key changes nothing: the stored key stays ("留空不变"). A key the keychain did not take stays
    // in the field.
    keychain(
        [key = key_->text(), account = keyAccount(provider_)] {
            // Key and account were copied when the save began, so typing or picking another
            // provider meanwhile does not change what is written.
            return TypedKey::save(key, KeychainItems::llmService, account);
        },
        [this, key = key_->text()](TypedKeySave outcome) {
            problem_ = TypedKey::problem(outcome);
            if (!TypedKey::saved(outcome)) {
                return;
            }
            // The user may have typed on while the keychain was busy; only the text that was
            // actually saved is cleared.
            if (key_->text() == key) {
                const QSignalBlocker quiet(key_);
                key_->clear();
            }
            // Shown by the refresh() that keychain() runs right after this callback; the timer's
            // own refresh() takes it back.
            savedFlash_ = true;
            Clock::shared().singleShot(1s, this, [this] {
                savedFlash_ = false;
                refresh();
            });
        });
    refresh();
}

void LLMSettingsView::clearKey() {
    keychain(
        [account = keyAccount(provider_)] {
            (void)KeychainSecret::remove(KeychainItems::llmService, account);
            // No callback is given, so this outcome is not looked at. Whether the key is really
            // gone comes from the check that keychain() makes afterwards.
            return TypedKeySave::blank;
        },
        {});
    problem_.clear();
    {
        const QSignalBlocker quiet(key_);
        key_->clear();
    }
    // Shows the key as gone without waiting; if the check still finds one, the answer sets this
    // back to true.
    hasKey_ = false;
    refresh();
}

// Both functions may be empty. `change` runs on the keychain's thread and must not touch the
// widgets; `done` runs on the view's thread and may.
void LLMSettingsView::keychain(std::function<TypedKeySave()> change, std::function<void(TypedKeySave)> done) {
    // An answer overtaken by a later pick, save or clear is stale.
    calls_.runLatest(
        [change = std::move(change), account = keyAccount(provider_)] {
            // Change, move and check run in this order within one job, so the check sees the
            // results of the first two. The change is carried out even if its answer turns out
            // stale; what is dropped then is `done` and the update of the view.
            const TypedKeySave outcome = change ? change() : TypedKeySave::blank;
            LLMSettings::migrateLegacyKeyIfNeeded();
            return std::make_pair(outcome, KeychainSecret::has(KeychainItems::llmService, account));
        },
        [this, done = std::move(done)](const std::pair<TypedKeySave, bool>& answer) {
            // Set before `done` runs, with refresh() after both, so a new key state and a message
            // or flash set by `done` appear together.
            hasKey_ = answer.second;
            if (done) {
                done(answer.first);
            }
            refresh();
        });
}

// Safe to call from the fields' textChanged, as it writes to none of the three fields and so
// cannot set itself off again.
void LLMSettingsView::refresh() {
    keyTitle_->setText(hasKey_ ? QStringLiteral("Key 已保存；留空不变") : QStringLiteral("API key"));
    save_->setText(savedFlash_ ? QStringLiteral("已保存") : QStringLiteral("保存"));
    clear_->setEnabled(hasKey_);
    // A keychain problem takes the place of the usual status until problem_ is cleared by typing a
    // key, picking a provider, clearing the key or a later save that succeeds.
    status_->setText(problem_.isEmpty() ? statusText() : problem_);
    status_->setTone(problem_.isEmpty() ? ToneLabel::Tone::secondary : ToneLabel::Tone::error);
}

}  // namespace orvik
