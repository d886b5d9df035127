/*
 * Works the voice cloning rows by clicking their buttons, then checks the hint, the button states,
 * the recorder, the recorded files and the pet's voice profile. Recordings are made from bytes fed
 * to a fake microphone while a hand-driven clock ticks, so their lengths are exact. A clone goes
 * from the rows through the store's companion to a fake DashScope and finishes later, so the tests
 * spin until it is done before they read the profile.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>

#include "SettingsFixture.h"
#include "settings/SymbolButton.h"
#include "settings/VoiceCloneRows.h"
#include "store/PetStore.h"
#include "support/Await.h"
#include "support/CosyVoiceScripts.h"
#include "support/FakeAudioInput.h"
#include "support/FakeDashScope.h"
#include "support/RecordingAudioOut.h"
#include "support/RecordingSystemVoice.h"
#include "support/ScopedEnv.h"
#include "support/TinyWav.h"
#include "ui/OrvikFilePicker.h"
#include "voice/VoiceRecorder.h"

using namespace orvik;
using namespace std::chrono_literals;
using Kind = VoiceRecorder::State::Kind;

namespace {

// The cloning rows on a fake microphone and the fixture's hand-driven clock, recordings in a private
// temporary folder, and DashScope on loopback with the user's key in the environment.
class VoiceCloneRowsTest : public test::SettingsFixture {
protected:
    VoiceCloneRowsTest() {
        // The preview that follows a finished clone.
        dashscope.socket().setScript(test::CosyVoiceScripts::finished({test::tinyWav()}));
        // The store has to exist first, because the rows are built on a reference to it.
        makeStore();
        rows = std::make_unique<VoiceCloneRows>(*store);
    }
    // The store belongs to the base fixture, which is destroyed after this class's own members.
    // Without these resets it would outlive the microphone, the fake service and the sound output,
    // and the rows must go before the store they refer to.
    ~VoiceCloneRowsTest() override {
        rows.reset();
        store.reset();
        settle();
    }

    // Records for `seconds`, a tenth of a second of silence before each tick.
    void record(int seconds) {
        // This click starts the recording and nothing here stops it, so a test that wants a
        // finished recording clicks once more. With two bytes to a sample, kSampleRate / 5 bytes
        // are kSampleRate / 10 samples, which is the tenth of a second fed per tick.
        button("recordButton")->click();
        for (int i = 0; i < seconds; ++i) {
            mic.feed(QByteArray(VoiceRecorder::kSampleRate / 5, '\0'));
            clock.advance(1s);
        }
    }
    // The lookup goes by Qt object name, so these strings must match the names the rows give their
    // buttons. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    SymbolButton* button(const char* name) const {
        auto* found = rows->findChild<SymbolButton*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The tests never show the rows in a window, so isVisible() would be false throughout.
    // isVisibleTo() tells whether the button would appear if the rows did.
    bool shows(const char* name) const { return button(name)->isVisibleTo(rows.get()); }
    QString hint() const { return labelText(rows.get(), "recorderHint"); }
    void waitForClone() {
        // A failed ASSERT leaves this helper but not the test that called it, so the expectations
        // after the call still run.
        ASSERT_TRUE(test::spinUntil([&] { return !store->companion().cloning(); }));
    }

    // Members are built in the order they are declared, and `tmpdir` reads the path of `tmp`, so
    // the folder has to come first.
    QTemporaryDir tmp;
    test::ScopedEnv tmpdir{"TMPDIR", tmp.path().toUtf8()};
    test::ScopedEnv key{"DASHSCOPE_API_KEY", QByteArray("sk-clone")};
    test::FakeAudioInput mic;
    test::FakeDashScope dashscope;
    test::RecordingSystemVoice voice;
    test::RecordingAudioOut audio;
    std::unique_ptr<VoiceCloneRows> rows;
};

}  // namespace

TEST_F(VoiceCloneRowsTest, TwoSecondsAreTooShortAndThreeOfferTheCloneButton) {
    EXPECT_EQ(hint(), "念 10 秒左右的话，它就会用这个声音说话");
    EXPECT_EQ(rows->recorderHintColor(), Ink::foam(0.6));
    const struct {
        int seconds;
        Kind kind;
        QString hint;
        Ink ink;
        bool cloneButton;
    } cases[] = {
        {2, Kind::tooShort, "只录到 2 秒，太短了克隆不出来 —— 至少要 3 秒，建议 10 秒。", Ink::red(), false},
        {3, Kind::done, "录好了 3 秒。可以直接用它克隆，或者重录。", Ink::theme(), true},
    };
    // Both cases use the same rows, so the second also shows that a new recording can start from
    // the tooShort state.
    for (const auto& c : cases) {
        record(c.seconds);
        button("recordButton")->click();  // stop
        EXPECT_EQ(rows->recorder().state().kind, c.kind) << c.seconds;
        EXPECT_EQ(hint(), c.hint);
        EXPECT_EQ(rows->recorderHintColor(), c.ink) << c.seconds;
        EXPECT_EQ(shows("cloneButton"), c.cloneButton) << c.seconds;
    }
}

TEST_F(VoiceCloneRowsTest, WhileRecordingTheButtonStopsInRedAndTheFileButtonWaits) {
    record(5);
    EXPECT_EQ(button("recordButton")->text(), "停止录音（5s）");
    EXPECT_EQ(button("recordButton")->symbol(), "stop.circle.fill");
    EXPECT_EQ(button("recordButton")->tint(), Ink::red());
    EXPECT_FALSE(button("fileButton")->isEnabled());
    EXPECT_EQ(rows->recorderHintColor(), Ink::foam(0.6));
    EXPECT_FALSE(shows("cloneButton"));

    // Left running, the recording stops by itself at 20 s and can be cloned.
    for (int i = 5; i < 25; ++i) {
        mic.feed(QByteArray(VoiceRecorder::kSampleRate / 5, '\0'));
        clock.advance(1s);
    }
    // The loop goes on to 25 ticks, five past the limit. A count that still reads 20 shows that
    // late sound and ticks no longer lengthen the recording.
    EXPECT_EQ(rows->recorder().state().kind, Kind::done);
    EXPECT_EQ(rows->recorder().seconds(), 20);
    EXPECT_EQ(button("recordButton")->text(), "录我的声音");
    EXPECT_EQ(button("recordButton")->tint(), Ink::theme());
    EXPECT_TRUE(button("fileButton")->isEnabled());
    EXPECT_TRUE(shows("cloneButton"));
}

TEST_F(VoiceCloneRowsTest, RecordingAgainDropsTheWaitingRecording) {
    record(4);
    button("recordButton")->click();
    const QString first = rows->recorder().state().path;
    ASSERT_TRUE(QFile::exists(first));
    // The third click starts a new recording, and the earlier file must be gone at that moment,
    // not when the new recording ends.
    button("recordButton")->click();
    EXPECT_EQ(rows->recorder().state().kind, Kind::recording);
    EXPECT_FALSE(QFile::exists(first));
}

TEST_F(VoiceCloneRowsTest, CloningARecordingPassesItsLengthAndLeavesNoFile) {
    record(12);
    button("recordButton")->click();
    const QString path = rows->recorder().state().path;
    ASSERT_TRUE(QFile::exists(path));

    // The click hands the sample over and resets the recorder at once. The file is already gone
    // while cloning() is still true, so the clone cannot depend on finding it at that path later.
    button("cloneButton")->click();
    EXPECT_TRUE(store->companion().cloning());
    EXPECT_EQ(rows->recorder().state().kind, Kind::idle);
    EXPECT_FALSE(shows("cloneButton"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(button("recordButton")->isEnabled());
    EXPECT_FALSE(button("fileButton")->isEnabled());
    waitForClone();
    // The length in the label comes from the recorder, which by now is back to idle, so it must
    // have been passed along with the sample.
    EXPECT_EQ(store->companion().voiceProfile().clonedLabel, "我的声音（录 12s）");
    EXPECT_EQ(store->companion().voiceProfile().provider, VoiceProvider::cosyClone);
    EXPECT_EQ(dashscope.count(test::FakeDashScope::enrollPath), 1);
    EXPECT_TRUE(button("recordButton")->isEnabled());
}

TEST_F(VoiceCloneRowsTest, AFileCloneDisablesEveryButtonWhileItRuns) {
    record(6);
    button("recordButton")->click();
    const QString sample = home.write("Downloads/me.wav", "RIFF-sample");
    // The next file dialog answers with this name, so no window opens and the click below returns
    // by itself.
    OrvikFilePicker::setNextFileName(sample);
    button("fileButton")->click();
    ASSERT_TRUE(store->companion().cloning());
    EXPECT_EQ(button("cloneButton")->text(), "克隆中…");
    for (const char* name : {"recordButton", "fileButton", "cloneButton"}) {
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    }
    EXPECT_EQ(rows->recorder().state().kind, Kind::done) << "the file button leaves the recorder alone";
    waitForClone();
    // A file clone gets a fixed label without a length, although a 6 s recording is still waiting.
    // That recording keeps its clone button, which becomes usable again.
    EXPECT_EQ(store->companion().voiceProfile().clonedLabel, "上传克隆");
    EXPECT_EQ(button("cloneButton")->text(), "用这段录音克隆");
    EXPECT_TRUE(button("cloneButton")->isEnabled());

    OrvikFilePicker::setNextFileName(std::nullopt);  // cancelled: nothing happens
    button("fileButton")->click();
    EXPECT_FALSE(store->companion().cloning());
    EXPECT_EQ(dashscope.count(test::FakeDashScope::enrollPath), 1);
}

TEST_F(VoiceCloneRowsTest, WithoutAMicrophoneTheHintSaysSoInRed) {
    // The device has to be missing before the click, since starting to record is what discovers
    // it.
    mic.device = false;
    button("recordButton")->click();
    EXPECT_EQ(rows->recorder().state().kind, Kind::failed);
    EXPECT_EQ(hint(), "没有找到麦克风，请连接录音设备后再试。");
    EXPECT_EQ(rows->recorderHintColor(), Ink::red());
}

TEST_F(VoiceCloneRowsTest, ARecordingStillWaitingGoesWithThePage) {
    record(5);
    button("recordButton")->click();
    const QString path = rows->recorder().state().path;
    ASSERT_TRUE(QFile::exists(path));
    // Destroying the rows must delete the finished recording nobody cloned. The fixture's
    // destructor resets the pointer again, which does nothing on an empty one.
    rows.reset();
    EXPECT_FALSE(QFile::exists(path));
}
