/*
 * Drives an LLMSettingsView through its child widgets, found by object name, and compares what
 * they show with what the settings and the keychain hold. Keychain calls run on their own thread,
 * so the helpers that build the view, pick, save or press end by waiting for checking() to turn
 * false; reading a label or a key earlier would race with the answer. Time comes from the
 * fixture's clock, which moves only when a test advances it. The view has to be made before a
 * widget helper is used, as those go through the view pointer.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "KeySaveCases.h"
#include "SettingsFixture.h"
#include "core/KeychainSecret.h"
#include "platform/SecretBackend.h"
#include "settings/LLMSettingsView.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;

namespace {

class LLMSettingsViewTest : public SettingsFixture {
protected:
    static QString account(const char* provider) {
        return KeychainItems::llmAccountPrefix + QLatin1String(provider);
    }
    static std::optional<QString> storedKey(const char* provider) {
        return KeychainSecret::read(KeychainItems::llmService, account(provider));
    }
    // A failed ASSERT leaves only this helper; the calling test runs on with the key missing.
    static void storeKey(const char* provider, const QString& key) {
        ASSERT_TRUE(KeychainSecret::save(key, KeychainItems::llmService, account(provider)));
    }

    // The view once the keychain has answered its last call (made on its own thread).
    void answered() const {
        EXPECT_TRUE(spinUntil([&] { return !view->checking(); }));
    }
    LLMSettingsView& makeView() {
        // The new view is built before the assignment destroys the old one, so in a test that
        // calls this again both exist for a moment. Widget pointers from the old view are dead
        // afterwards, which is why the accessors below search afresh on each call.
        view = std::make_unique<LLMSettingsView>();
        answered();
        return *view;
    }
    void save() const {
        view->save();
        answered();
    }
    void press(QAbstractButton* button) const {
        button->click();
        answered();
    }
    QComboBox* picker() const { return view->findChild<QComboBox*>("provider"); }
    QLineEdit* edit(const char* name) const { return view->findChild<QLineEdit*>(name); }
    QString keyTitle() const { return labelText(view.get(), "apiKeyTitle"); }
    QString status() const { return labelText(view.get(), "modelStatus"); }
    QAbstractButton* saveButton() const { return view->findChild<QAbstractButton*>("saveModel"); }
    QAbstractButton* clearButton() const { return view->findChild<QAbstractButton*>("clearModelKey"); }
    void pick(LLMProvider provider) {
        // The index is the provider's place in LLMProviders::all(), so the entries of the box must
        // keep that order. Picking the provider already shown changes no index, and the box then
        // signals no change.
        picker()->setCurrentIndex(int(LLMProviders::all().indexOf(provider)));
        answered();
    }

    std::unique_ptr<LLMSettingsView> view;
};

}  // namespace

TEST_F(LLMSettingsViewTest, FirstStartShowsTheCloudFallback) {
    makeView();
    ASSERT_NE(picker(), nullptr);
    QStringList entries;
    for (int i = 0; i < picker()->count(); ++i) {
        entries << picker()->itemText(i);
    }
    EXPECT_EQ(entries, QStringList({"DeepSeek（备用）", "豆包方舟（推荐）", "自定义"}));
    EXPECT_EQ(picker()->currentText(), "DeepSeek（备用）");
    EXPECT_EQ(edit("model")->text(), "deepseek-chat");
    EXPECT_EQ(edit("baseURL")->text(), LLMProviders::defaultBaseURL(LLMProvider::deepSeek));
    EXPECT_EQ(edit("apiKey")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(keyTitle(), "API key");
    EXPECT_FALSE(clearButton()->isEnabled());
    EXPECT_EQ(status(), "将请求云端 DeepSeek 备用通道");
}

TEST_F(LLMSettingsViewTest, PickingAProviderShowsItsValuesAndStoresNothing) {
    storeKey("deepseek", "sk-deep");
    makeView();
    edit("model")->setText("my-model");
    edit("apiKey")->setText("typed");
    // Nothing was saved, so the switch has to drop both typed texts; a key left in the field could
    // otherwise be saved under the wrong provider.
    pick(LLMProvider::ark);
    EXPECT_EQ(edit("model")->text(), "doubao-seed-1-6-flash-250715");
    EXPECT_EQ(edit("baseURL")->text(), LLMProviders::defaultBaseURL(LLMProvider::ark));
    EXPECT_EQ(edit("apiKey")->text(), "");
    EXPECT_EQ(keyTitle(), "API key");
    EXPECT_FALSE(clearButton()->isEnabled());
    EXPECT_EQ(status(), "使用云端豆包（对话+造宠同一套）");

    pick(LLMProvider::deepSeek);
    EXPECT_EQ(edit("model")->text(), "deepseek-chat");  // the unsaved edit is gone
    EXPECT_EQ(status(), "已使用你填写的 DeepSeek Key");
    pick(LLMProvider::ark);
    // The view is destroyed before the settings are checked, so a write made while closing would
    // be noticed too.
    view.reset();
    EXPECT_FALSE(SettingKeys::llmProvider.isSet());
    EXPECT_FALSE(SettingKeys::llmModel("deepseek").isSet());
}

TEST_F(LLMSettingsViewTest, SaveStoresTrimmedValuesAndABlankKeyKeepsTheStoredOne) {
    makeView();
    pick(LLMProvider::ark);
    edit("model")->setText("  ep-123 ");
    edit("baseURL")->setText(" https://ark.example/api/v3\n");
    edit("apiKey")->setText(" ark-key \n");
    save();
    EXPECT_EQ(SettingKeys::llmProvider.text(), "ark");
    EXPECT_EQ(LLMSettings::model(LLMProvider::ark), "ep-123");
    EXPECT_EQ(LLMSettings::baseURL(LLMProvider::ark), "https://ark.example/api/v3");
    EXPECT_EQ(storedKey("ark"), "ark-key");
    EXPECT_EQ(edit("apiKey")->text(), "");
    EXPECT_EQ(keyTitle(), "Key 已保存；留空不变");
    EXPECT_EQ(status(), "已使用你填写的方舟 Key");

    // Three spaces trim to nothing, which means no new key: the stored one stays and the text is
    // not reported as invalid.
    edit("apiKey")->setText("   ");
    save();
    EXPECT_EQ(storedKey("ark"), "ark-key");
    EXPECT_EQ(keyTitle(), "Key 已保存；留空不变");
    EXPECT_EQ(status(), "已使用你填写的方舟 Key");
    EXPECT_TRUE(clearButton()->isEnabled());

    // A blank model is stored blank and reads back as the provider's default.
    edit("model")->setText(" \t");
    save();
    EXPECT_EQ(SettingKeys::llmModel("ark").text(), "");
    makeView();
    EXPECT_EQ(picker()->currentText(), "豆包方舟（推荐）");
    EXPECT_EQ(edit("model")->text(), "doubao-seed-1-6-flash-250715");
    EXPECT_EQ(edit("apiKey")->text(), "");  // a stored key is never shown
}

TEST_F(LLMSettingsViewTest, AKeyNotStoredStaysTypedWithoutTheMarkAndSaysWhy) {
    for (const KeySaveCase& c : kUnsavedKeys) {
        // Each round starts again from the same stored key, so whatever one case did to it cannot
        // carry over into the next.
        storeKey("ark", "ark-old");
        makeView();
        pick(LLMProvider::ark);
        // The failing state begins only after the view has loaded and ark is picked, so the save
        // is the one step that meets it. The shared backend is a raw pointer and keyring keeps
        // ownership until the round ends.
        const auto keyring = keyringFor(c, secrets);
        if (keyring) {
            SecretBackend::setShared(keyring.get());
        }
        edit("model")->setText("ep-9");
        edit("apiKey")->setText(c.typed);
        press(saveButton());
        // The fixture's keyring goes back before keyring is destroyed, and before storedKey()
        // reads through the shared backend. press() has already waited for the save, so the swap
        // cannot overtake it.
        SecretBackend::setShared(&secrets);
        secrets.setRefusesSaves(false);
        secrets.setUnavailable(false);
        EXPECT_EQ(storedKey("ark"), "ark-old") << c.name;
        EXPECT_EQ(edit("apiKey")->text(), c.typed) << c.name;
        EXPECT_FALSE(view->savedFlash()) << c.name;
        EXPECT_EQ(saveButton()->text(), "保存") << c.name;
        EXPECT_EQ(status(), TypedKey::problem(c.outcome)) << c.name;
        EXPECT_FALSE(status().isEmpty()) << c.name;
        // The other fields are stored all the same.
        EXPECT_EQ(LLMSettings::model(LLMProvider::ark), "ep-9") << c.name;
    }
}

TEST_F(LLMSettingsViewTest, CustomServiceIsCompleteOnlyWithModelAddressAndKey) {
    makeView();
    pick(LLMProvider::custom);
    EXPECT_EQ(status(), "尚未生效，请填完整后再保存");
    edit("model")->setText("gpt-x");
    edit("baseURL")->setText("https://llm.example/v1");
    EXPECT_FALSE(view->isCompleteCustom());
    EXPECT_EQ(status(), "尚未生效，请填完整后再保存");
    // The status follows the typed text without a save. Two spaces count as no key, while the
    // single letter k below completes the three values.
    edit("apiKey")->setText("  ");
    EXPECT_EQ(status(), "尚未生效，请填完整后再保存");
    edit("apiKey")->setText("k");
    EXPECT_TRUE(view->isCompleteCustom());
    EXPECT_EQ(status(), "已使用自定义服务");
    edit("model")->setText("  ");
    EXPECT_EQ(status(), "尚未生效，请填完整后再保存");

    // Saved incomplete: stored as it is, still not in force.
    save();
    EXPECT_EQ(SettingKeys::llmProvider.text(), "custom");
    // The key is stored although the blank model keeps the service out of force, so no request
    // payload is offered.
    EXPECT_EQ(storedKey("custom"), "k");
    EXPECT_EQ(status(), "尚未生效，请填完整后再保存");
    EXPECT_FALSE(LLMSettings::requestPayload().has_value());
}

TEST_F(LLMSettingsViewTest, ClearKeyDeletesTheKeyOfThePickedProviderOnly) {
    storeKey("deepseek", "sk-deep");
    storeKey("ark", "sk-ark");
    makeView();
    pick(LLMProvider::ark);
    EXPECT_EQ(keyTitle(), "Key 已保存；留空不变");
    press(clearButton());
    EXPECT_FALSE(storedKey("ark").has_value());
    EXPECT_EQ(storedKey("deepseek"), "sk-deep");
    EXPECT_EQ(keyTitle(), "API key");
    EXPECT_FALSE(clearButton()->isEnabled());
    // Clearing acts at once on the keychain and does not save the form: the picked provider is
    // still not stored.
    EXPECT_FALSE(SettingKeys::llmProvider.isSet());
}

TEST_F(LLMSettingsViewTest, LegacyKeyMovesToTheStoredProviderOrIsDropped) {
    const struct {
        const char* name;
        std::optional<QString> existing;
        QString after;
    } cases[] = {
        {"moved", std::nullopt, "legacy"},
        {"dropped", QString("own"), "own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The provider has to be stored before the view is made, because the legacy key goes to
        // the stored provider and not to one picked later.
        LLMSettings::setProvider(LLMProvider::ark);
        // The first round leaves "legacy" under ark. Removing it gives each case its own start,
        // whatever its place in the table.
        KeychainSecret::remove(KeychainItems::llmService, account("ark"));
        if (c.existing) {
            storeKey("ark", *c.existing);
        }
        ASSERT_TRUE(
            KeychainSecret::save("legacy", KeychainItems::llmService, KeychainItems::llmLegacyAccount));
        makeView();
        EXPECT_EQ(storedKey("ark"), c.after);
        // The old entry disappears in both cases, also where the provider's own key won, so a
        // later start finds nothing to move.
        EXPECT_FALSE(KeychainSecret::has(KeychainItems::llmService, KeychainItems::llmLegacyAccount));
        EXPECT_EQ(status(), "已使用你填写的方舟 Key");
    }
}

TEST_F(LLMSettingsViewTest, SavedMarkEndsOneSecondAfterTheFirstOfTwoSaves) {
    makeView();
    EXPECT_EQ(saveButton()->text(), "保存");
    save();
    EXPECT_EQ(saveButton()->text(), "已保存");
    // The first save starts the mark at 0 ms and the second comes at 600 ms. The mark ends at 600
    // + 400 = 1000 ms; had the second save restarted it, it would last until 1600 ms, the moment
    // checked last.
    clock.advance(600ms);
    press(saveButton());
    EXPECT_EQ(saveButton()->text(), "已保存");
    clock.advance(400ms);
    EXPECT_EQ(saveButton()->text(), "保存");
    clock.advance(600ms);
    EXPECT_EQ(saveButton()->text(), "保存");
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(LLMSettingsViewTest, TheKeychainIsNeverCalledOnTheMainThread) {
    ASSERT_TRUE(KeychainSecret::save("legacy", KeychainItems::llmService, KeychainItems::llmLegacyAccount));
    // Watching starts after the legacy key is stored, since that call runs on the test's own
    // thread and would be recorded. For the same reason storedKey() is not used in this test.
    secrets.watchMainThread(true);
    makeView();
    pick(LLMProvider::ark);
    edit("apiKey")->setText("ark-key");
    save();
    press(clearButton());
    SecretBackend::callThread().waitForDone();
    // The lower bound shows that calls were watched at all; without it the empty list below would
    // also pass if the view never reached the keychain.
    EXPECT_GE(secrets.watchedCalls(), 4);
    EXPECT_EQ(secrets.mainThreadCalls(), QStringList());
}
