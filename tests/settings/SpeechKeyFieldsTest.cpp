/*
 * Drives the blocks where a user enters speech keys, from typing and pressing save or clear to
 * what the keychain, the settings and the labels hold afterwards. Keychain calls are answered
 * later and off the main thread, so the helpers open() and press() wait until checking() is false
 * before a test looks at the result. The fixture's `secrets` stands behind the keychain and its
 * `clock` moves time by hand, which makes failures and the saved mark's duration repeatable. A key
 * may also come from the environment or a file, and the blocks must tell that apart from a stored
 * one.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <chrono>

#include "KeySaveCases.h"
#include "SettingsFixture.h"
#include "core/DashScopeSettings.h"
#include "core/DoubaoVoiceSettings.h"
#include "core/KeychainSecret.h"
#include "core/SettingKeys.h"
#include "platform/SecretBackend.h"
#include "settings/InkLabel.h"
#include "settings/SpeechKeyFields.h"
#include "settings/SymbolButton.h"
#include "support/Await.h"
#include "support/ScopedEnv.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// Both keys are kept under the same account name, so the service is what tells the two items
// apart.
const QString kDashScopeService = KeychainItems::dashscopeService;
const QString kDoubaoService = KeychainItems::doubaoVoiceService;
const QString kAccount = KeychainItems::apiKeyAccount;

// The key blocks in an empty keychain, with no speech key in the environment.
class SpeechKeyFieldsTest : public test::SettingsFixture {
protected:
    // The blocks as the page builds them, showing `provider`'s.
    std::unique_ptr<SpeechKeyFields> open(VoiceProvider provider) {
        // showFor() starts the lookup of the stored key. Without the wait, a test could read the
        // placeholder, note and clear button before they reflect the answer.
        auto fields = std::make_unique<SpeechKeyFields>();
        fields->showFor(provider);
        answered(*fields);
        return fields;
    }
    // Until the Keychain has answered the blocks' last call.
    static void answered(const SpeechKeyFields& fields) {
        // A timeout is reported as a failure here, but the calling test goes on.
        EXPECT_TRUE(test::spinUntil([&] { return !fields.checking(); }));
    }
    // A click on the button, and the Keychain's answer.
    static void press(const SpeechKeyFields& fields, const char* name) {
        // The wait follows the click directly, so this suits only buttons whose work ends in a
        // keychain answer.
        button(&fields, name)->click();
        answered(fields);
    }
    static QLineEdit* field(const QWidget* root, const char* name) {
        auto* found = root->findChild<QLineEdit*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Searches by object name, because the save button's text changes to the saved mark. It hides
    // the fixture's button(), which searches by text.
    static SymbolButton* button(const QWidget* root, const char* name) {
        auto* found = root->findChild<SymbolButton*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Reports nothing when the label is missing, unlike field() and button(); the caller gets
    // null.
    static const InkLabel* label(const QWidget* root, const char* name) {
        return root->findChild<InkLabel*>(QLatin1String(name));
    }

    // Held as fields, so they are in place before a test opens a block and last until it ends. A
    // test that needs one of these variables sets it with a local ScopedEnv for a shorter time.
    test::ScopedEnv dashscopeEnv{"DASHSCOPE_API_KEY", std::nullopt};
    test::ScopedEnv doubaoEnv{"DOUBAO_TTS_API_KEY", std::nullopt};
    test::ScopedEnv volcEnv{"VOLC_API_KEY", std::nullopt};
    test::ScopedEnv appidEnv{"VOLC_APPID", std::nullopt};
    test::ScopedEnv tokenEnv{"VOLC_TOKEN", std::nullopt};
};

}  // namespace

TEST_F(SpeechKeyFieldsTest, ADashScopeKeyIsSavedTrimmedAndNeverShownAgain) {
    auto fields = open(VoiceProvider::qwenTTS);
    QLineEdit* key = field(fields.get(), "dashscopeKey");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(key->placeholderText(), "API Key（可选）（保存到系统密钥环）");
    EXPECT_FALSE(button(fields.get(), "dashscopeClear")->isEnabled());
    EXPECT_EQ(labelText(fields.get(), "dashscopeNote"), "默认即可使用。有自己的账号时再填写。");

    // The spaces and the line break must not reach the keychain: "  sk-own-1 \n" is stored as
    // "sk-own-1".
    key->setText("  sk-own-1 \n");
    press(*fields, "dashscopeSave");
    EXPECT_EQ(KeychainSecret::read(kDashScopeService, kAccount), "sk-own-1");
    // After a save the field is emptied, and only the placeholder, the note and the clear button
    // show that a key exists.
    EXPECT_EQ(key->text(), "");
    EXPECT_EQ(key->placeholderText(), "API Key（可选） 已保存在系统密钥环；留空不变");
    EXPECT_TRUE(button(fields.get(), "dashscopeClear")->isEnabled());
    EXPECT_EQ(labelText(fields.get(), "dashscopeNote"), "系统密钥环：已配置");
    EXPECT_EQ(label(fields.get(), "dashscopeNote")->ink(), Ink::theme(0.75));

    // A blank save keeps the key and still confirms.
    clock.advance(2s);
    key->setText(" \t ");
    press(*fields, "dashscopeSave");
    EXPECT_EQ(KeychainSecret::read(kDashScopeService, kAccount), "sk-own-1");
    EXPECT_EQ(button(fields.get(), "dashscopeSave")->text(), "已保存");
    EXPECT_EQ(button(fields.get(), "dashscopeSave")->symbol(), "checkmark.circle.fill");
    EXPECT_EQ(key->text(), "");

    // A new page sees the stored key; its field is empty all the same.
    auto again = open(VoiceProvider::cosyClone);
    // Opened for another provider on purpose: qwenTTS and cosyClone share one block and one
    // keychain item.
    EXPECT_EQ(field(again.get(), "dashscopeKey")->text(), "");
    EXPECT_EQ(field(again.get(), "dashscopeKey")->placeholderText(),
              "API Key（可选） 已保存在系统密钥环；留空不变");
}

// Runs each failing case against both blocks. In each, the old key must survive, the typed text
// must stay for another try, and the note must give the reason in red in place of the saved mark.
TEST_F(SpeechKeyFieldsTest, AKeyNotStoredStaysTypedWithoutTheMarkAndSaysWhy) {
    const struct {
        VoiceProvider provider;
        const char* key;
        const char* save;
        const char* note;
        QString service;
    } blocks[] = {
        {VoiceProvider::qwenTTS, "dashscopeKey", "dashscopeSave", "dashscopeNote", kDashScopeService},
        {VoiceProvider::doubao, "doubaoKey", "doubaoSave", "doubaoNote", kDoubaoService},
    };
    for (const auto& block : blocks) {
        for (const test::KeySaveCase& c : test::kUnsavedKeys) {
            // Stored while the keychain still works, and the block is opened before the failure is
            // set up, so only the save under test meets it.
            ASSERT_TRUE(KeychainSecret::save("sk-old", block.service, kAccount));
            auto fields = open(block.provider);
            // A case may hand back a keyring to install; when there is none, the shared `secrets`
            // stays in use.
            const auto keyring = test::keyringFor(c, secrets);
            if (keyring) {
                SecretBackend::setShared(keyring.get());
            }
            field(fields.get(), block.key)->setText(c.typed);
            press(*fields, block.save);
            // Put back before the read below, which has to reach the real contents. It must also
            // happen before `keyring` goes out of scope, since the backend was given only its raw
            // pointer.
            SecretBackend::setShared(&secrets);
            secrets.setRefusesSaves(false);
            secrets.setUnavailable(false);
            EXPECT_EQ(KeychainSecret::read(block.service, kAccount), "sk-old") << block.key << c.name;
            EXPECT_EQ(field(fields.get(), block.key)->text(), c.typed) << block.key << c.name;
            EXPECT_NE(button(fields.get(), block.save)->text(), "已保存") << block.key << c.name;
            EXPECT_EQ(labelText(fields.get(), block.note), TypedKey::problem(c.outcome))
                << block.key << c.name;
            EXPECT_EQ(label(fields.get(), block.note)->ink(), Ink::red()) << block.key << c.name;
            // Typing again puts the note back.
            field(fields.get(), block.key)->textEdited(QStringLiteral("sk-next"));
            EXPECT_NE(labelText(fields.get(), block.note), TypedKey::problem(c.outcome))
                << block.key << c.name;
        }
    }
}

TEST_F(SpeechKeyFieldsTest, ClearingTheDashScopeKeyRemovesTheOneItemEveryPageShows) {
    ASSERT_TRUE(KeychainSecret::save("sk-own-1", kDashScopeService, kAccount));
    // A second source for the same key. After the clear, hasKey() must be false because it asks
    // about the stored item only, while dashscopeKey() falls back to this value.
    const test::ScopedEnv env{"DASHSCOPE_API_KEY", QByteArray("sk-env")};
    auto fields = open(VoiceProvider::qwenTTS);
    press(*fields, "dashscopeClear");
    EXPECT_FALSE(DashScopeSettings::hasKey()) << "the pet page reads the same item";
    EXPECT_EQ(DashScopeSettings::dashscopeKey(), "sk-env") << "the environment is not touched";
    EXPECT_FALSE(button(fields.get(), "dashscopeClear")->isEnabled());
    EXPECT_EQ(button(fields.get(), "dashscopeSave")->text(), "保存") << "no mark after a clear";
    EXPECT_EQ(labelText(fields.get(), "dashscopeNote"), "默认即可使用。有自己的账号时再填写。");
    // The fainter ink goes with no stored key; a stored one is shown in the theme's ink at 0.75.
    EXPECT_EQ(label(fields.get(), "dashscopeNote")->ink(), Ink::foam(0.55));
}

// Both saves are blank, which is enough for the mark. In time: saved at 0 ms and again at 500,
// still marked at 999, back to normal at 1000. The second save does not extend the mark.
TEST_F(SpeechKeyFieldsTest, TwoSavesHalfASecondApartEndTheMarkOneSecondAfterTheFirst) {
    auto fields = open(VoiceProvider::qwenTTS);
    SymbolButton* save = button(fields.get(), "dashscopeSave");
    // The mark follows the keychain's answer to each save.
    press(*fields, "dashscopeSave");
    clock.advance(500ms);
    press(*fields, "dashscopeSave");
    clock.advance(499ms);
    EXPECT_EQ(save->text(), "已保存");
    clock.advance(1ms);
    EXPECT_EQ(save->text(), "保存");
    EXPECT_EQ(save->symbol(), "key.fill");
    // Passes 1500 ms, where a second counted from the second save would end, to show that nothing
    // changes the button again.
    clock.advance(1s);
    EXPECT_EQ(save->text(), "保存");
}

TEST_F(SpeechKeyFieldsTest, TheMismatchWarningNamesTheResourceIDTheSpeakerNeeds) {
    const struct {
        QString resourceID;
        QString speaker;
        std::optional<QString> needed;
    } cases[] = {
        {"seed-tts-2.0", "zh_female_cancan_mars_bigtts", "seed-tts-1.0"},
        {"seed-tts-1.0", "zh_female_vv_uranus_bigtts", "seed-tts-2.0"},
        {"", "zh_female_cancan_mars_bigtts", "seed-tts-1.0"},
        {" seed-tts-1.0 ", "zh_female_cancan_mars_bigtts", std::nullopt},
        {"seed-tts-2.0", "zh_female_vv_uranus_bigtts", std::nullopt},
    };
    // One block serves all the cases, so the warning must also go away when the entries change
    // from a mismatch to a match.
    auto fields = open(VoiceProvider::doubao);
    for (const auto& c : cases) {
        // The pure function and the label are checked with the same input. " seed-tts-1.0 "
        // matches because it is compared trimmed, while an empty ID counts as a mismatch and is
        // answered with the one the speaker needs.
        EXPECT_EQ(SpeechKeyFields::mismatch(c.resourceID, c.speaker), c.needed) << c.resourceID.toStdString();
        field(fields.get(), "doubaoResourceID")->setText(c.resourceID);
        field(fields.get(), "doubaoSpeaker")->setText(c.speaker);
        const InkLabel* warning = label(fields.get(), "doubaoMismatch");
        ASSERT_NE(warning, nullptr);
        // The block is never shown on screen, so isVisible() would be false in each case.
        // isVisibleTo() asks whether it would appear along with its parent.
        EXPECT_EQ(warning->isVisibleTo(fields.get()), c.needed.has_value()) << c.resourceID.toStdString();
        if (c.needed) {
            EXPECT_EQ(warning->text(),
                      "当前 speaker 与 Resource ID 不匹配，试听时会自动使用 " + *c.needed + "。");
        }
    }
    // Saved as entered, trimmed; the field keeps what was typed.
    field(fields.get(), "doubaoResourceID")->setText(" seed-tts-1.0 ");
    // The speaker is still the last case's, which needs seed-tts-2.0. The save must store the
    // mismatched ID as entered and leave the correction to the trial playback named in the
    // warning.
    press(*fields, "doubaoSave");
    EXPECT_EQ(SettingKeys::doubaoResourceID.read(), "seed-tts-1.0");
    EXPECT_EQ(SettingKeys::doubaoSpeaker.read(), "zh_female_vv_uranus_bigtts");
    EXPECT_EQ(field(fields.get(), "doubaoResourceID")->text(), " seed-tts-1.0 ");
}

TEST_F(SpeechKeyFieldsTest, TheDoubaoBlockStoresItsSettingsOnEverySaveAndClearsOnlyTheKey) {
    auto fields = open(VoiceProvider::doubao);
    // Nothing has been stored yet, so these are the defaults, and they match each other.
    EXPECT_EQ(field(fields.get(), "doubaoResourceID")->text(), "seed-tts-1.0");
    EXPECT_EQ(field(fields.get(), "doubaoSpeaker")->text(), "zh_female_cancan_mars_bigtts");
    EXPECT_EQ(field(fields.get(), "doubaoKey")->placeholderText(), "豆包语音 API key（保存到系统密钥环）");
    EXPECT_EQ(labelText(fields.get(), "doubaoNote"),
              "这里要填豆包语音/火山语音 key，不是方舟对话 key；未配置会回退系统语音。");

    field(fields.get(), "doubaoSpeaker")->setText(" zh_male_a_mars_bigtts\n");
    // Speaker and resource ID do not depend on a key: they are stored, and the save is confirmed,
    // while hasKey() stays false.
    press(*fields, "doubaoSave");  // no key typed
    EXPECT_FALSE(DoubaoVoiceSettings::hasKey());
    EXPECT_EQ(SettingKeys::doubaoSpeaker.read(), "zh_male_a_mars_bigtts");
    EXPECT_EQ(SettingKeys::doubaoResourceID.read(), "seed-tts-1.0");
    EXPECT_EQ(button(fields.get(), "doubaoSave")->text(), "已保存");

    field(fields.get(), "doubaoKey")->setText(" vk-1 ");
    press(*fields, "doubaoSave");
    // The speaker field was not touched since the previous save, so this one stores the same
    // settings again along with the key.
    EXPECT_EQ(KeychainSecret::read(kDoubaoService, kAccount), "vk-1");
    EXPECT_EQ(field(fields.get(), "doubaoKey")->text(), "");
    EXPECT_EQ(field(fields.get(), "doubaoKey")->placeholderText(),
              "豆包语音 API key 已保存在系统密钥环；留空不变");
    EXPECT_TRUE(labelText(fields.get(), "doubaoNote").startsWith("豆包语音 key 已配置"));
    EXPECT_EQ(label(fields.get(), "doubaoNote")->ink(), Ink::theme(0.75));

    press(*fields, "doubaoClear");
    EXPECT_FALSE(DoubaoVoiceSettings::hasKey());
    EXPECT_FALSE(button(fields.get(), "doubaoClear")->isEnabled());
    // Clearing concerns the keychain item alone; both settings keep what the saves wrote.
    EXPECT_EQ(SettingKeys::doubaoSpeaker.read(), "zh_male_a_mars_bigtts");
    EXPECT_EQ(SettingKeys::doubaoResourceID.read(), "seed-tts-1.0");
}

TEST_F(SpeechKeyFieldsTest, AKeyOnlyInTheEnvironmentOrTheKeyFileCountsAsConfiguredButNotStored) {
    // Opens a new block on each call, so the sources are looked up afresh. The note says
    // configured, but the faint ink, the placeholder and the disabled clear button show that the
    // keychain holds nothing to remove.
    const auto configuredOutside = [this] {
        auto fields = open(VoiceProvider::doubao);
        EXPECT_TRUE(labelText(fields.get(), "doubaoNote").startsWith("豆包语音 key 已配置"));
        EXPECT_EQ(label(fields.get(), "doubaoNote")->ink(), Ink::foam(0.55));
        EXPECT_EQ(field(fields.get(), "doubaoKey")->placeholderText(),
                  "豆包语音 API key（保存到系统密钥环）");
        EXPECT_FALSE(button(fields.get(), "doubaoClear")->isEnabled());
    };
    {
        // Limited to these braces: if the variable lasted longer, the file cases below would pass
        // because of it.
        const test::ScopedEnv env{"DOUBAO_TTS_API_KEY", QByteArray("vk-env")};
        configuredOutside();
    }
    home.write(".orvik/volcengine.env", "DOUBAO_TTS_API_KEY=vk-file\n");
    configuredOutside();
    // An app ID with a token counts as configured too, without a DOUBAO_TTS_API_KEY line.
    home.write(".orvik/volcengine.env", "VOLC_APPID=app\nVOLC_TOKEN=tok\n");
    configuredOutside();
}

TEST_F(SpeechKeyFieldsTest, OnlyTheProvidersWithAKeyShowABlock) {
    const struct {
        VoiceProvider provider;
        bool dashscope;
        bool doubao;
    } cases[] = {
        {VoiceProvider::qwenTTS, true, false},
        {VoiceProvider::cosyClone, true, false},
        {VoiceProvider::doubao, false, true},
        {VoiceProvider::system, false, false},
    };
    QWidget parent;
    auto* fields = new SpeechKeyFields(&parent);
    // The same widget goes through all the providers, so each step must also hide the block of the
    // one before. Visibility is checked right after showFor(), without waiting for the keychain.
    for (const auto& c : cases) {
        fields->showFor(c.provider);
        const auto* dashscope = fields->findChild<QWidget*>("dashscopeKeyBlock");
        const auto* doubao = fields->findChild<QWidget*>("doubaoKeyBlock");
        // Both blocks are found for each provider, since an unused block is hidden and not
        // removed.
        EXPECT_EQ(dashscope->isVisibleTo(&parent), c.dashscope) << rawValue(c.provider).toStdString();
        EXPECT_EQ(doubao->isVisibleTo(&parent), c.doubao) << rawValue(c.provider).toStdString();
    }
}

TEST_F(SpeechKeyFieldsTest, TheKeychainIsNeverCalledOnTheMainThread) {
    // Turned on before the block exists, so the lookup made while opening is watched as well.
    secrets.watchMainThread(true);
    {
        auto fields = open(VoiceProvider::doubao);
        field(fields.get(), "doubaoKey")->setText("vk-1");
        press(*fields, "doubaoSave");
        EXPECT_TRUE(button(fields.get(), "doubaoClear")->isEnabled());
        press(*fields, "doubaoClear");
        // Moves on to the other block, so that opening, saving and clearing are covered for both
        // keys.
        fields->showFor(VoiceProvider::qwenTTS);
        field(fields.get(), "dashscopeKey")->setText("sk-1");
        press(*fields, "dashscopeSave");
        press(*fields, "dashscopeClear");
    }
    // The fields are gone by now; this waits for calls still running on the keychain's thread so
    // that none escapes the counts.
    SecretBackend::callThread().waitForDone();
    // Without any watched call the empty list below would prove nothing.
    EXPECT_GT(secrets.watchedCalls(), 0);
    EXPECT_EQ(secrets.mainThreadCalls(), QStringList());
    secrets.watchMainThread(false);
}
