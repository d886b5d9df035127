/*
 * Checks the voice settings page against three things at once: what its widgets show, the working
 * profile held by the store's companion, and voice.json on disk. A test saves a profile, builds
 * the store and then the page on it, and acts through the widgets or by editing the store as
 * another writer would. Much of the checking is about when the file is written, because a change
 * made on the page is saved while a profile edited elsewhere may only be displayed. The last tests
 * cover the health line, the spoken preview and the colours in both appearances.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "FileWrites.h"
#include "SettingsFixture.h"
#include "core/OrvikTheme.h"
#include "core/SettingKeys.h"
#include "platform/Appearance.h"
#include "settings/ContinuousSlider.h"
#include "settings/GrowingTextEdit.h"
#include "settings/InkLabel.h"
#include "settings/SegmentedPicker.h"
#include "settings/SettingsRootView.h"
#include "settings/VoiceSettingsView.h"
#include "store/PetStore.h"
#include "support/Await.h"
#include "support/FileSizeLimit.h"
#include "support/RecordingAudioOut.h"
#include "support/RecordingSystemVoice.h"
#include "support/ScopedEnv.h"
#include "support/VoiceHealthPrinter.h"
#include "ui/ToggleSwitch.h"
#include "voice/VoiceProfileStore.h"

using namespace orvik;

namespace {

// The voice page of the default pet ("orvik") with speech on, a recording system voice with two Chinese
// voices and an English one, and sound output that only records.
class VoiceSettingsViewTest : public test::SettingsFixture {
protected:
    // The switch is a setting outside the profile, and it is written before a page exists so that
    // pages come up with their rows showing. A test for speech turned off overrides it before
    // calling open().
    VoiceSettingsViewTest() { SettingKeys::voice.write(true); }
    // The page refers to the store, and the store is a base class member that would otherwise be
    // destroyed after `voice` and `audio` below. Resetting in this order takes down the user
    // before the thing it uses.
    ~VoiceSettingsViewTest() override {
        view.reset();
        store.reset();
        settle();
    }

    // The store with `profile` as the pet's saved voice, and the page on it.
    VoiceSettingsView& open(const VoiceProfile& profile = {}) {
        // The profile has to be on disk before makeStore(), because the new store picks up the
        // pet's saved voice from there.
        EXPECT_TRUE(VoiceProfileStore::save(profile, "orvik"));
        makeStore();
        view = std::make_unique<VoiceSettingsView>(*store);
        return *view;
    }
    VoiceProfile working() const { return store->companion().voiceProfile(); }
    // Reads the file afresh and not the store's copy. Comparing it with working() shows whether a
    // change was saved or is held in memory alone.
    std::optional<VoiceProfile> onDisk() const { return VoiceProfileStore::loadFromDisk("orvik"); }
    QString voiceFile() const { return home.file(".orvik/pets/orvik/voice.json"); }

    // A widget that does not exist counts as not shown, so a false result does not tell a hidden
    // row from a missing one. Use child() where the widget has to be there.
    bool shows(const char* name) const {
        const auto* widget = view->findChild<QWidget*>(QLatin1String(name));
        return widget != nullptr && widget->isVisibleTo(view.get());
    }
    // Reports a missing widget by name without ending the test, since ASSERT cannot be used where
    // a value is returned.
    template <typename T>
    T* child(const char* name) const {
        auto* widget = view->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Lists the entries the menu holds now. It does not open the menu, so work done on aboutToShow
    // has not happened unless the test emits that signal itself.
    QStringList menuItems(const char* name) const {
        QStringList texts;
        for (const QAction* action : child<QToolButton>(name)->menu()->actions()) {
            texts << action->text();
        }
        return texts;
    }
    void choose(const char* menu, const QString& item) {
        for (QAction* action : child<QToolButton>(menu)->menu()->actions()) {
            if (action->text() == item) {
                // Returning right after the trigger fires one item at most, and keeps the loop
                // away from actions that the handler may have replaced.
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no item " << item.toStdString();
    }
    static VoiceProfile withProvider(VoiceProvider provider) {
        VoiceProfile p;
        p.provider = provider;
        return p;
    }

    // The English voice sits between the two Chinese ones, so a correct list must both skip it and
    // keep the order of the others.
    test::RecordingSystemVoice voice{
        {{"zh-1", "Ting", "zh-CN"}, {"en-1", "Alex", "en-US"}, {"zh-2", "Mei", "zh-TW"}}};
    test::RecordingAudioOut audio;
    std::unique_ptr<VoiceSettingsView> view;
};

}  // namespace

TEST_F(VoiceSettingsViewTest, WithSpeechOffOnlyTheSwitchShowsAndTurningItOnShowsTheRest) {
    // This undoes the constructor's setting before the page is built, so the page has to read the
    // switch itself and not assume it is on.
    SettingKeys::voice.write(false);
    open();
    auto* toggle = child<ToggleSwitch>("voiceSwitch");
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(shows("voiceRows"));

    toggle->click();
    EXPECT_TRUE(SettingKeys::voice.read());
    // The fixture's empty profile uses the Qwen provider, which is why the DashScope key and the
    // Qwen voice menu are among the rows expected here.
    for (const char* name : {"voiceRows", "providerPicker", "styleInstruction", "dashscopeKeyBlock",
                             "qwenVoiceMenu", "previewButton", "voiceHealth", "voiceUsage"}) {
        EXPECT_TRUE(shows(name)) << name;
    }
    // Another writer of the setting hides the rows again.
    SettingKeys::voice.write(false);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(shows("voiceRows"));
}

// `shown` lists the provider's own rows, and the rows in `all` that it leaves out must be hidden.
// The DashScope key block belongs to two providers, Qwen and the clone. An empty `usage` means the
// text is not checked for that case.
TEST_F(VoiceSettingsViewTest, EachProviderShowsItsOwnRows) {
    const struct {
        VoiceProvider provider;
        int segment;
        QStringList shown;
        QString usage;
    } cases[] = {
        {VoiceProvider::qwenTTS, 0, {"dashscopeKeyBlock", "qwenVoiceMenu"}, {}},
        {VoiceProvider::doubao, 1, {"doubaoKeyBlock"}, {}},
        {VoiceProvider::cosyClone, 2, {"dashscopeKeyBlock", "cloneStatus", "cloneRows"}, {}},
        {VoiceProvider::system,
         3,
         {"systemVoiceMenu", "rateRow", "pitchRow"},
         "系统语音离线免费；自然度较弱，只适合作兜底。"},
    };
    const QStringList all{"dashscopeKeyBlock", "doubaoKeyBlock",  "qwenVoiceMenu", "cloneStatus",
                          "cloneRows",         "systemVoiceMenu", "rateRow",       "pitchRow"};
    for (const auto& c : cases) {
        open(withProvider(c.provider));
        EXPECT_EQ(child<SegmentedPicker>("providerPicker")->current(), c.segment);
        for (const QString& name : all) {
            EXPECT_EQ(shows(name.toUtf8().constData()), c.shown.contains(name))
                << name.toStdString() << " for " << rawValue(c.provider).toStdString();
        }
        if (!c.usage.isEmpty()) {
            EXPECT_EQ(labelText(view.get(), "voiceUsage"), c.usage);
        }
    }
    // The two providers share one key block, but its note is worded for speaking in one case and
    // for cloning in the other.
    open(withProvider(VoiceProvider::qwenTTS));
    EXPECT_EQ(labelText(view.get(), "dashscopeNote"), "默认即可使用。有自己的账号时再填写。");
    open(withProvider(VoiceProvider::cosyClone));
    EXPECT_EQ(labelText(view.get(), "dashscopeNote"), "默认即可克隆。有自己的账号时再填写。");
}

TEST_F(VoiceSettingsViewTest, AProviderChangeGoesToStandbyAndWritesTheFileOnce) {
    open(withProvider(VoiceProvider::qwenTTS));
    // The watch begins after open(), so the save made there is not counted.
    test::FileWrites writes(voiceFile());
    ASSERT_TRUE(writes.ok());
    // The health starts as ready so that the fall back to idle can be seen. Were it idle from the
    // start, the check below would pass without a reset.
    store->companion().setVoiceHealth(VoiceHealth::ready(VoiceProvider::qwenTTS));
    auto* picker = child<SegmentedPicker>("providerPicker");

    picker->segment(1)->click();
    EXPECT_EQ(working().provider, VoiceProvider::doubao);
    EXPECT_EQ(store->companion().voiceHealth(), VoiceHealth::idle());
    EXPECT_EQ(labelText(view.get(), "voiceHealth"), "语音待机");
    // count() gives the writes since it was last asked: 1 here, then 0 after the click that
    // changes nothing, then 1 again for the edit from outside. An extra call in between would
    // swallow writes that a later check expects.
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(onDisk()->provider, VoiceProvider::doubao);

    picker->segment(1)->click();  // the chosen segment again: nothing changes
    EXPECT_EQ(writes.count(), 0);

    // Another writer of the profile while the page shows: the same standby and one write.
    store->companion().setVoiceHealth(VoiceHealth::ready(VoiceProvider::doubao));
    store->editVoiceProfile(withProvider(VoiceProvider::system));
    EXPECT_EQ(store->companion().voiceHealth(), VoiceHealth::idle());
    EXPECT_EQ(picker->current(), 3);
    EXPECT_EQ(writes.count(), 1);
}

TEST_F(VoiceSettingsViewTest, AFailedWriteKeepsTheOldFileAndTheChoice) {
    VoiceProfile big = withProvider(VoiceProvider::qwenTTS);
    // In UTF-8 this character takes three bytes, so the instruction alone comes to 2048 x 3 = 6144
    // bytes, far over the 512 allowed below.
    big.styleInstruction = QString(2048, QChar(u'慢'));  // the file is larger than writes may grow
    open(big);
    {
        // The limit lasts for this block alone, so it covers the write caused by the click and is
        // lifted before the results are checked.
        const test::FileSizeLimit limit(512);
        ASSERT_TRUE(limit.ok());
        child<SegmentedPicker>("providerPicker")->segment(3)->click();
    }
    // The old profile must come back whole. A save that wrote straight over the file would have
    // left it cut short at the limit. The choice stays in the working copy even though it could
    // not be saved.
    EXPECT_EQ(onDisk(), big);
    EXPECT_EQ(working().provider, VoiceProvider::system);
}

TEST_F(VoiceSettingsViewTest, TheQwenMenuNamesTheVoiceAndAPickIsSaved) {
    VoiceProfile profile = withProvider(VoiceProvider::qwenTTS);
    // This voice is not in the menu's list, so the title falls back to the raw stored name.
    profile.aiVoice = "Zed-9";
    open(profile);
    auto* menu = child<QToolButton>("qwenVoiceMenu");
    EXPECT_EQ(menu->text(), "音色：Zed-9");
    EXPECT_EQ(menuItems("qwenVoiceMenu"),
              (QStringList{"芊芊·亲切女声", "知性·软萌女声", "沉稳女声", "阳光男声", "北京腔男声",
                           "上海腔女声", "四川腔女声"}));
    test::FileWrites writes(voiceFile());
    choose("qwenVoiceMenu", "阳光男声");
    EXPECT_EQ(menu->text(), "音色：阳光男声");
    // The menu shows a readable name, while the profile stores the identifier that belongs to it.
    EXPECT_EQ(working().aiVoice, "Ethan");
    EXPECT_EQ(working().provider, VoiceProvider::qwenTTS);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(onDisk()->aiVoice, "Ethan");
}

TEST_F(VoiceSettingsViewTest, TheSystemMenuAsksForTheChineseVoicesOnlyOnceItShows) {
    open(withProvider(VoiceProvider::qwenTTS));
    // The list is still empty because the system rows are hidden under the Qwen provider.
    // Switching to the last segment is what asks for the voices.
    EXPECT_TRUE(view->systemVoices().isEmpty());
    child<SegmentedPicker>("providerPicker")->segment(3)->click();
    ASSERT_EQ(view->systemVoices().size(), 2);
    EXPECT_EQ(menuItems("systemVoiceMenu"), (QStringList{"系统默认", "Ting", "Mei"}));
    EXPECT_EQ(child<QToolButton>("systemVoiceMenu")->text(), "音色：系统默认");

    choose("systemVoiceMenu", "Mei");
    EXPECT_EQ(working().voiceId, "zh-2");
    EXPECT_EQ(onDisk()->voiceId, "zh-2");
    EXPECT_EQ(child<QToolButton>("systemVoiceMenu")->text(), "音色：Mei");
    choose("systemVoiceMenu", "系统默认");
    // The default is stored as no voice id at all, not as an id of its own.
    EXPECT_EQ(working().voiceId, std::nullopt);

    // A voice installed later is not offered by this page; a voice that is gone reads as the default.
    voice.installed.append({"zh-3", "Lan", "zh-HK"});
    // Starts from the working copy so that the voice id is the one difference. The id is unknown
    // to the page, so the title reads as the default without an error.
    VoiceProfile gone = working();
    gone.voiceId = "zh-9";
    store->editVoiceProfile(gone);
    EXPECT_EQ(view->systemVoices().size(), 2);
    EXPECT_EQ(child<QToolButton>("systemVoiceMenu")->text(), "音色：系统默认");
}

TEST_F(VoiceSettingsViewTest, WithoutChineseVoicesTheSystemMenuOffersOnlyTheDefault) {
    voice.installed = {{"en-1", "Alex", "en-US"}};
    VoiceProfile profile = withProvider(VoiceProvider::system);
    // The stored voice is installed but is not Chinese, so it is not on offer and the title must
    // not name it.
    profile.voiceId = "en-1";
    open(profile);
    EXPECT_EQ(menuItems("systemVoiceMenu"), QStringList{"系统默认"});
    EXPECT_EQ(child<QToolButton>("systemVoiceMenu")->text(), "音色：系统默认");
}

// The system voice lists its voices in the background: a list that was empty when the page came up is asked
// for again as the menu opens, and the title names the chosen voice then.
TEST_F(VoiceSettingsViewTest, VoicesListedAfterThePageCameUpShowWhenTheMenuOpens) {
    const auto all = voice.installed;
    // The list is emptied before the page is built and filled again afterwards, like a speech
    // service that answers late. The chosen voice zh-2 cannot be named until its entry arrives.
    voice.installed.clear();
    VoiceProfile profile = withProvider(VoiceProvider::system);
    profile.voiceId = "zh-2";
    open(profile);
    EXPECT_EQ(menuItems("systemVoiceMenu"), QStringList{"系统默认"});
    voice.installed = all;
    // The test emits the signal by hand, which runs the refresh without popping up a menu that
    // would wait for input.
    emit child<QToolButton>("systemVoiceMenu")->menu()->aboutToShow();
    EXPECT_EQ(menuItems("systemVoiceMenu"), (QStringList{"系统默认", "Ting", "Mei"}));
    EXPECT_EQ(child<QToolButton>("systemVoiceMenu")->text(), "音色：Mei");
}

TEST_F(VoiceSettingsViewTest, ARateDragWritesTheFileOnceOnReleaseAndStaysInItsRange) {
    open(withProvider(VoiceProvider::system));
    test::FileWrites writes(voiceFile());
    auto* rate = view->findChild<QWidget*>("rateRow")->findChild<ContinuousSlider*>();
    ASSERT_NE(rate, nullptr);
    EXPECT_DOUBLE_EQ(rate->realValue(), 0.5);

    // The slider has to be down before its value changes, because that is how the page tells a
    // drag from a single change. The first move is an intermediate value and the second goes to
    // the top step, where the rate is 0.6. The working profile follows at once, and the file waits
    // for the release.
    rate->setSliderDown(true);
    rate->setValue(rate->value() + 300);
    rate->setValue(ContinuousSlider::kSteps);
    EXPECT_DOUBLE_EQ(working().rate, 0.6);
    EXPECT_EQ(writes.count(), 0) << "nothing is written during the drag";
    rate->setSliderDown(false);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_DOUBLE_EQ(onDisk()->rate, 0.6);

    // Five times the step count is far out of range, and the slider holds it at its top, so the
    // rate stays 0.6. In the same way -100 on the pitch slider becomes the bottom step, 0.7.
    rate->setValue(5 * ContinuousSlider::kSteps);
    EXPECT_DOUBLE_EQ(working().rate, 0.6);
    auto* pitch = view->findChild<QWidget*>("pitchRow")->findChild<ContinuousSlider*>();
    ASSERT_NE(pitch, nullptr);
    pitch->setValue(-100);
    EXPECT_DOUBLE_EQ(working().pitch, 0.7);
    EXPECT_DOUBLE_EQ(onDisk()->pitch, 0.7) << "a change without a drag is saved at once";
}

TEST_F(VoiceSettingsViewTest, EveryInstructionEditIsSaved) {
    VoiceProfile profile;
    // The instruction starts out empty, so that the two typed letters are its whole text.
    profile.styleInstruction = "";
    open(profile);
    test::FileWrites writes(voiceFile());
    auto* instruction = child<GrowingTextEdit>("styleInstruction");
    QTest::keyClicks(instruction, "ab");
    EXPECT_EQ(working().styleInstruction, "ab");
    EXPECT_EQ(onDisk()->styleInstruction, "ab");
    // keyClicks sends one key at a time, so typing "ab" makes two edits and therefore two writes.
    EXPECT_EQ(writes.count(), 2);

    // The field follows a profile replaced elsewhere, and showing it saves nothing.
    VoiceProfile other = working();
    other.styleInstruction = "温柔一点";
    store->editVoiceProfile(other);
    EXPECT_EQ(instruction->toPlainText(), "温柔一点");
    // Nothing may be written here: the edit from outside leaves the provider alone, and filling
    // the field from the profile must not count as typing. Otherwise each replaced profile would
    // be saved back by the page that displays it.
    EXPECT_EQ(writes.count(), 0);
}

// The cases run on one page in turn, so they also check that the colour returns to the theme after
// a failure. Where the expected text comes from label(), the test checks that the line shows that
// label, not how it is worded.
TEST_F(VoiceSettingsViewTest, TheHealthLineShowsFailuresInKrillAndTheRestInTheThemeColour) {
    open();
    const struct {
        VoiceHealth health;
        QString text;
        Ink ink;
    } cases[] = {
        {VoiceHealth::cloneFailed("读不了参考音频文件"), "克隆失败：读不了参考音频文件", Ink::krill(0.9)},
        {VoiceHealth::missingCredential(VoiceProvider::doubao), "豆包语音未配置凭证，已回退系统语音",
         Ink::krill(0.9)},
        {VoiceHealth::aiUnavailable(VoiceProvider::qwenTTS),
         VoiceHealth::aiUnavailable(VoiceProvider::qwenTTS).label(), Ink::krill(0.9)},
        {VoiceHealth::playFailed(VoiceProvider::cosyClone), "克隆音色播放失败，请检查音频输出",
         Ink::krill(0.9)},
        {VoiceHealth::ready(VoiceProvider::cosyClone), VoiceHealth::ready(VoiceProvider::cosyClone).label(),
         Ink::theme(0.72)},
        {VoiceHealth::idle(), "语音待机", Ink::theme(0.72)},
    };
    auto* line = child<InkLabel>("voiceHealth");
    for (const auto& c : cases) {
        store->companion().setVoiceHealth(c.health);
        EXPECT_EQ(line->text(), c.text);
        EXPECT_EQ(line->ink(), c.ink) << c.text.toStdString();
    }
}

TEST_F(VoiceSettingsViewTest, TheCloneStatusNeedsBothTheLabelAndTheVoiceId) {
    VoiceProfile profile = withProvider(VoiceProvider::cosyClone);
    // The label alone must not pass for a finished clone, because without a voice id there is
    // nothing to speak with. The page goes on asking for a sample until the id arrives too.
    profile.clonedLabel = "我的声音";
    open(profile);
    EXPECT_EQ(labelText(view.get(), "cloneStatus"), "上传一段清晰人声（约 10–20 秒），即可变成那个声音。");
    profile.clonedVoiceId = "cosyvoice-v2-orvik-0001";
    store->editVoiceProfile(profile);
    EXPECT_EQ(labelText(view.get(), "cloneStatus"), "当前克隆音色：我的声音");
    EXPECT_EQ(child<InkLabel>("cloneStatus")->ink(), Ink::theme());
}

TEST_F(VoiceSettingsViewTest, ThePreviewSavesTheWorkingCopyAndSpeaksIt) {
    open(withProvider(VoiceProvider::system));
    VoiceProfile edited = working();
    edited.voiceId = "zh-1";
    // An edit made through the store changes the working copy. The click on the preview button
    // then has to save this copy before speaking, so that file and voice agree.
    store->editVoiceProfile(edited);
    child<QPushButton>("previewButton")->click();
    EXPECT_EQ(onDisk(), edited);
    // The system voice has received its line by the time click() returns, so no waiting is needed.
    // The ASSERT guards the index below.
    ASSERT_EQ(voice.spoken.size(), 1);
    EXPECT_EQ(voice.spoken[0].text, "你好呀，我在这儿陪着你写代码。");
    EXPECT_EQ(voice.spoken[0].voiceId, "zh-1");
    EXPECT_EQ(labelText(view.get(), "voiceHealth"), "系统语音播放中");
}

// 通义 without a key falls back to a system voice that cannot speak: the line shows both, and the 系统 tab
// goes on showing the system voice's failure, not standby, until a line of it is tried again.
TEST_F(VoiceSettingsViewTest, ASystemVoiceFailureStaysInViewUntilALineOfItIsTried) {
    // The key must be gone before the preview asks for it, as the missing key is what causes the
    // fallback to the system voice.
    test::ScopedEnv noKey("DASHSCOPE_API_KEY", std::nullopt);
    open(withProvider(VoiceProvider::qwenTTS));
    voice.failWith = "Connection to speech-dispatcher failed";
    child<QPushButton>("previewButton")->click();
    // Leaving idle may show just the first of the two failures. The settle() after it lets the
    // system voice's own failure arrive before the text with both lines is compared.
    ASSERT_TRUE(
        test::spinUntil([&] { return store->companion().voiceHealth().kind() != VoiceHealth::Case::idle; }));
    test::settle();
    const QString noService = "系统语音播放失败，未找到可用的语音服务（speech-dispatcher）";
    EXPECT_EQ(labelText(view.get(), "voiceHealth"), "通义语音未配置凭证，已回退系统语音\n" + noService);
    EXPECT_EQ(child<InkLabel>("voiceHealth")->ink(), Ink::krill(0.9));

    auto* picker = child<SegmentedPicker>("providerPicker");
    // On the system tab the Qwen line is dropped and the speech failure stays. It survives the
    // trip to another provider and back, so it has to be kept apart from the health that a
    // provider change resets.
    picker->segment(3)->click();
    EXPECT_EQ(labelText(view.get(), "voiceHealth"), noService);
    EXPECT_EQ(child<InkLabel>("voiceHealth")->ink(), Ink::krill(0.9));
    picker->segment(1)->click();  // another service starts from standby
    EXPECT_EQ(labelText(view.get(), "voiceHealth"), "语音待机");
    picker->segment(3)->click();
    EXPECT_EQ(labelText(view.get(), "voiceHealth"), noService);

    // With the cause gone, a line that is spoken forgets the old failure. The trip to another tab
    // and back then ends in standby, where earlier it brought the failure back.
    voice.failWith.clear();
    child<QPushButton>("previewButton")->click();
    EXPECT_EQ(labelText(view.get(), "voiceHealth"), "系统语音播放中");
    picker->segment(1)->click();
    picker->segment(3)->click();
    EXPECT_EQ(labelText(view.get(), "voiceHealth"), "语音待机");
}

// Pictures of the page with the cloning rows, and of the Doubao keys, in both appearances, kept for people to
// look at.
TEST_F(VoiceSettingsViewTest, ThePageDrawsInBothAppearances) {
    VoiceProfile cloned = withProvider(VoiceProvider::cosyClone);
    cloned.clonedVoiceId = "cosyvoice-v2-orvik-0001";
    cloned.clonedLabel = "我的声音（录 12s）";
    open(cloned);
    store->companion().setVoiceHealth(VoiceHealth::cloneFailed("读不了参考音频文件"));
    // The pictures go into the build tree. Three providers in two appearances give six files,
    // named by provider and then -light or -dark.
    const QString dir = QStringLiteral(ORVIK_BINARY_DIR) + "/test-artifacts/settings";
    QDir().mkpath(dir);
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        for (const VoiceProvider provider :
             {VoiceProvider::cosyClone, VoiceProvider::doubao, VoiceProvider::system}) {
            store->editVoiceProfile([&] {
                VoiceProfile p = cloned;
                p.provider = provider;
                return p;
            }());
            // A new window is built for each picture after the profile has been edited, so nothing
            // is carried over from the layout or palette of the one before.
            SettingsRootView window(*store, auth(), nullptr);
            window.setPalette(AppearancePalette::forAppearance(appearance));
            window.resize(760, 900);
            window.selectSection(SettingsSectionID::voice);
            (void)window.grab();  // the first picture lays the page out for its width
            const QImage picture = window.grab().toImage();
            ASSERT_FALSE(picture.isNull());
            const QString name = dir + "/voice-" + rawValue(provider) +
                                 (appearance == Appearance::dark ? "-dark" : "-light") + ".png";
            EXPECT_TRUE(picture.save(name)) << name.toStdString();
        }
    }
}

TEST_F(VoiceSettingsViewTest, ColoursFollowAnAppearanceChangeWhileThePageIsOpen) {
    makeStore();
    QWidget window;
    window.setPalette(AppearancePalette::forAppearance(Appearance::dark));
    // The window owns the page and is destroyed when the test body ends, before the fixture takes
    // the store away. That is why this page is not kept in `view`.
    auto* page = new VoiceSettingsView(*store, &window);
    auto* health = page->findChild<InkLabel*>("voiceHealth");
    auto* preview = page->findChild<QPushButton*>("previewButton");
    ASSERT_NE(health, nullptr);
    ASSERT_NE(preview, nullptr);
    // Resolves the colour for the appearance and then sets its opacity: 0.72 for the health line,
    // and 1 for the button text.
    const auto expected = [](const Color& color, Appearance appearance, double opacity) {
        QColor c = color.resolve(appearance);
        c.setAlphaF(float(opacity));
        return c;
    };
    const Color theme = OrvikTheme::current().color();
    EXPECT_EQ(health->textColor(), expected(theme, Appearance::dark, 0.72));
    EXPECT_EQ(preview->palette().color(QPalette::Active, QPalette::ButtonText),
              expected(theme, Appearance::dark, 1));

    // Changing the window's palette is all that happens here. The page is neither rebuilt nor
    // told, so its labels and buttons must pick the new colours up from the palette they inherit.
    window.setPalette(AppearancePalette::forAppearance(Appearance::light));
    EXPECT_EQ(health->textColor(), expected(theme, Appearance::light, 0.72));
    EXPECT_EQ(preview->palette().color(QPalette::Active, QPalette::ButtonText),
              expected(theme, Appearance::light, 1));
}
