/*
 * Types, saves and clears a key in PetDashScopeKeyFields and checks the field, the state line and
 * the save button against the keychain. Opening and pressing wait for the keychain's answer, which
 * comes from another thread, before anything is read. open() must come first, as the other helpers
 * go through the fields pointer.
 */
#include <gtest/gtest.h>

#include <QLineEdit>

#include "KeySaveCases.h"
#include "SettingsFixture.h"
#include "core/KeychainSecret.h"
#include "platform/SecretBackend.h"
#include "settings/PetDashScopeKeyFields.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;

namespace {

class PetDashScopeKeyFieldsTest : public SettingsFixture {
protected:
    static std::optional<QString> stored() {
        return KeychainSecret::read(KeychainItems::dashscopeService, KeychainItems::apiKeyAccount);
    }
    QLineEdit* field() const { return fields->findChild<QLineEdit*>("keyField"); }
    QAbstractButton* saveButton() const { return fields->findChild<QAbstractButton*>("saveKey"); }
    QAbstractButton* clearButton() const { return fields->findChild<QAbstractButton*>("clearKey"); }
    QString line() const { return labelText(fields.get(), "keyState"); }
    // The fields once the keychain has answered their last call (made on its own thread).
    void answered() const {
        EXPECT_TRUE(spinUntil([&] { return !fields->checking(); }));
    }
    void open() {
        fields = std::make_unique<PetDashScopeKeyFields>();
        answered();
    }
    void press(QAbstractButton* button) const {
        button->click();
        answered();
    }

    std::unique_ptr<PetDashScopeKeyFields> fields;
};

}  // namespace

TEST_F(PetDashScopeKeyFieldsTest, SaveStoresTheTrimmedKeyAndMarksItForOneSecond) {
    open();
    EXPECT_EQ(field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field()->placeholderText(), "API Key（可选）");
    EXPECT_EQ(line(), "使用默认服务");
    EXPECT_FALSE(clearButton()->isEnabled());

    field()->setText("  sk-dash \n");
    press(saveButton());
    EXPECT_EQ(stored(), "sk-dash");
    EXPECT_EQ(field()->text(), "");
    EXPECT_EQ(field()->placeholderText(), "已保存；留空表示不修改");
    EXPECT_EQ(line(), "已使用你的账号");
    EXPECT_TRUE(clearButton()->isEnabled());
    EXPECT_EQ(saveButton()->text(), "已保存");
    // 999 ms and then 1 ms pin the end of the mark to exactly one second.
    clock.advance(999ms);
    EXPECT_EQ(saveButton()->text(), "已保存");
    clock.advance(1ms);
    EXPECT_EQ(saveButton()->text(), "保存");
}

TEST_F(PetDashScopeKeyFieldsTest, BlankSaveChangesNothing) {
    ASSERT_TRUE(
        KeychainSecret::save("sk-old", KeychainItems::dashscopeService, KeychainItems::apiKeyAccount));
    open();
    EXPECT_EQ(field()->text(), "");  // the stored key is never read into the field
    // Both an empty text and one of spaces, a line feed and a tab trim to nothing, so the stored
    // key stays. No timer is running afterwards, which shows that the saved mark was not started
    // and then hidden.
    for (const char* blank : {"", " \n\t "}) {
        field()->setText(blank);
        press(saveButton());
        EXPECT_EQ(stored(), "sk-old");
        EXPECT_EQ(saveButton()->text(), "保存");
        EXPECT_EQ(clock.activeTimers(), 0);
    }
}

TEST_F(PetDashScopeKeyFieldsTest, ClearDeletesTheKeyAndTheDefaultServiceReturns) {
    ASSERT_TRUE(
        KeychainSecret::save("sk-old", KeychainItems::dashscopeService, KeychainItems::apiKeyAccount));
    open();
    EXPECT_EQ(line(), "已使用你的账号");
    press(clearButton());
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(field()->placeholderText(), "API Key（可选）");
    EXPECT_EQ(line(), "使用默认服务");
    EXPECT_FALSE(clearButton()->isEnabled());
}

TEST_F(PetDashScopeKeyFieldsTest, AKeyNotStoredStaysTypedWithoutTheMarkAndSaysWhy) {
    for (const KeySaveCase& c : kUnsavedKeys) {
        ASSERT_TRUE(
            KeychainSecret::save("sk-old", KeychainItems::dashscopeService, KeychainItems::apiKeyAccount));
        open();
        // The keyring changes state only after open() has read the stored key, so the failure
        // falls on the save alone. The returned backend must live until the shared pointer is set
        // back below.
        const auto keyring = keyringFor(c, secrets);
        if (keyring) {
            SecretBackend::setShared(keyring.get());
        }
        field()->setText(c.typed);
        press(saveButton());
        // stored() reads through the shared backend, so the fixture's keyring returns, and answers
        // normally, before the checks.
        SecretBackend::setShared(&secrets);
        secrets.setRefusesSaves(false);
        secrets.setUnavailable(false);
        EXPECT_EQ(stored(), "sk-old") << c.name;
        EXPECT_EQ(field()->text(), c.typed) << c.name;  // kept for another try
        EXPECT_EQ(saveButton()->text(), "保存") << c.name;
        EXPECT_EQ(line(), TypedKey::problem(c.outcome)) << c.name;
        EXPECT_FALSE(line().isEmpty()) << c.name;
        // Typing again puts the line back to what is stored.
        field()->setText("sk-next");
        // QLineEdit emits textEdited for a user's typing but not for setText(), so the test emits
        // it by hand to act as the user.
        field()->textEdited("sk-next");
        EXPECT_NE(line(), TypedKey::problem(c.outcome)) << c.name;
    }
}

TEST_F(PetDashScopeKeyFieldsTest, TheKeychainIsNeverCalledOnTheMainThread) {
    // Watching starts before open(), because loading the fields already asks the keychain.
    secrets.watchMainThread(true);
    open();
    field()->setText("sk-dash");
    press(saveButton());
    press(clearButton());
    SecretBackend::callThread().waitForDone();
    // At least three calls must have been seen, otherwise the empty list of main thread calls
    // would prove nothing.
    EXPECT_GE(secrets.watchedCalls(), 3);
    EXPECT_EQ(secrets.mainThreadCalls(), QStringList());
}
