/*
 * Drives the voice recorder through its states with a fake microphone and a hand-moved clock.
 * start() opens a WAV file and begins a one-second ticker; samples go to the file while the ticks
 * alone count the seconds. stop() ends in done or, below three seconds, in tooShort, and errors
 * end in failed with a message. hint() turns a state into the text for the user. The tests also
 * check what stays behind: files, a capturing microphone, running timers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/Files.h"
#include "platform/ffmpeg/AudioProbe.h"
#include "support/FakeAudioInput.h"
#include "support/FakeClock.h"
#include "support/FileSizeLimit.h"
#include "support/ScopedEnv.h"
#include "voice/VoiceRecorder.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using Kind = VoiceRecorder::State::Kind;

namespace {

// One second of a quiet tone at 44,100 Hz, mono, 16-bit: what the microphone hands over per tick.
QByteArray secondOfTone() {
    // The sign flips every 50 samples, so a period is 100 samples and the tone a 441 Hz square
    // wave. A second takes 44,100 × 2 = 88,200 bytes.
    QByteArray pcm;
    for (int i = 0; i < VoiceRecorder::kSampleRate; ++i) {
        const qint16 sample = qint16((i / 50) % 2 ? 3000 : -3000);
        // Low byte first, as WAV stores 16-bit samples: -3000 is 0xF448 and goes out as 48 F4.
        pcm.append(char(sample & 0xff)).append(char((sample >> 8) & 0xff));
    }
    return pcm;
}

// A recorder on a fake microphone and a hand-driven clock, recording into a temporary folder of its own.
class Recorder : public ::testing::Test {
protected:
    // Records for `ticks` seconds, a second of samples before each tick.
    void record(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            // Samples go in before the tick, because the tick may be the one that stops the
            // recording.
            mic.feed(secondOfTone());
            clock.advance(1s);
        }
    }
    QStringList recordings() const {
        QStringList found;
        // Looks exactly one level down, since the recorder puts its file in a subfolder of the
        // temporary directory.
        for (const QFileInfo& dir : QDir(tmp.path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QString& name : QDir(dir.filePath()).entryList(QDir::Files)) {
                found << dir.filePath() + "/" + name;
            }
        }
        return found;
    }

    // The order matters: tmpdir needs the path of tmp, and the recorder comes last so that it is
    // destroyed while its clock and microphone still exist.
    QTemporaryDir tmp;
    ScopedEnv tmpdir{"TMPDIR", tmp.path().toUtf8()};
    FakeClock clock;
    FakeAudioInput mic;
    VoiceRecorder recorder;
};

}  // namespace

TEST_F(Recorder, ThreeCountedSecondsMakeAPrivateWavThatDecodes) {
    recorder.start();
    ASSERT_EQ(recorder.state(), VoiceRecorder::State::recording(0));
    EXPECT_EQ(mic.lastFormat.sampleRate, 44100);
    EXPECT_EQ(mic.lastFormat.channels, 1);
    record(3);
    EXPECT_EQ(VoiceRecorder::hint(recorder.state()), "正在录… 3 秒（到 20 秒自动停）");
    recorder.stop();

    // Fatal, because the path read below has a meaning only in the done state.
    ASSERT_EQ(recorder.state().kind, Kind::done);
    EXPECT_EQ(recorder.seconds(), 3);
    const QString path = recorder.state().path;
    EXPECT_TRUE(
        QRegularExpression("/orvik-voice-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$")
            .match(path)
            .hasMatch())
        << path.toStdString();
    EXPECT_TRUE(path.startsWith(tmp.path() + "/"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto bytes = readFile(path);
    ASSERT_TRUE(bytes);
    // A 44-byte header plus 3 seconds of 88,200 bytes makes 264,644 bytes.
    EXPECT_EQ(bytes->size(), 44 + 3 * 2 * 44100);
    EXPECT_TRUE(AudioProbe::decodes(*bytes));
    EXPECT_FALSE(mic.capturing());
    EXPECT_EQ(clock.activeTimers(), 0);
    EXPECT_EQ(VoiceRecorder::hint(recorder.state()), "录好了 3 秒。可以直接用它克隆，或者重录。");
}

TEST_F(Recorder, TwoSecondsAreTooShortAndLeaveNoFile) {
    recorder.start();
    record(2);
    recorder.stop();
    EXPECT_EQ(recorder.state(), VoiceRecorder::State::tooShort(2));
    // The count is kept although the file is gone, as the hint names it.
    EXPECT_EQ(recorder.seconds(), 2);
    EXPECT_TRUE(recordings().isEmpty()) << recordings().join(", ").toStdString();
    EXPECT_EQ(VoiceRecorder::hint(recorder.state()),
              "只录到 2 秒，太短了克隆不出来 —— 至少要 3 秒，建议 10 秒。");
}

TEST_F(Recorder, TheTwentiethTickStopsByItself) {
    recorder.start();
    // Five ticks more than the limit: the count must stay at 20, and the late samples must do no
    // harm.
    record(25);
    EXPECT_EQ(recorder.state().kind, Kind::done);
    EXPECT_EQ(recorder.seconds(), 20);
    EXPECT_FALSE(mic.capturing());
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(Recorder, StartWhileRecordingMakesNoSecondFileOrTicker) {
    recorder.start();
    clock.advance(1s);
    recorder.start();
    EXPECT_EQ(mic.starts, 1);
    EXPECT_EQ(recordings().size(), 1);
    EXPECT_EQ(clock.activeTimers(), 1);
    clock.advance(1s);
    // A second ticker would have counted this last second twice and shown 3.
    EXPECT_EQ(recorder.state(), VoiceRecorder::State::recording(2));
}

TEST_F(Recorder, DiscardDeletesTheRecordingAndReturnsToIdle) {
    recorder.start();
    record(4);
    recorder.stop();
    ASSERT_EQ(recorder.state().kind, Kind::done);
    // Copied first, because discard() resets the state that holds the path.
    const QString path = recorder.state().path;
    recorder.discard();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(recorder.state(), VoiceRecorder::State::idle());
    EXPECT_EQ(recorder.seconds(), 0);
    EXPECT_EQ(VoiceRecorder::hint(recorder.state()), "念 10 秒左右的话，它就会用这个声音说话");
}

TEST_F(Recorder, StopWithoutARecordingSaysTheFileIsLost) {
    recorder.stop();
    EXPECT_EQ(recorder.state(), VoiceRecorder::State::failed("录音文件丢失"));
    EXPECT_EQ(recorder.seconds(), 0);
    EXPECT_EQ(VoiceRecorder::hint(recorder.state()), "录音文件丢失");
}

// No device is not a refused permission: the hint asks for a device, not for a settings page.
TEST_F(Recorder, NoInputDeviceSaysSoAndARefusalKeepsItsOwnHint) {
    // Fails before a file is made, so there is nothing to clean up.
    mic.device = false;
    recorder.start();
    EXPECT_EQ(recorder.state(), VoiceRecorder::State::failed("没有找到麦克风，请连接录音设备后再试。"));
    EXPECT_EQ(recorder.seconds(), 0);
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_EQ(VoiceRecorder::hint(recorder.state()), "没有找到麦克风，请连接录音设备后再试。");
    EXPECT_EQ(VoiceRecorder::hint(VoiceRecorder::State::denied()),
              "没有麦克风权限。到「系统设置 › 隐私与安全性 › 麦克风」里给 OrvikPal 打开，再回来录。");
}

TEST_F(Recorder, AMicrophoneThatDoesNotStartLeavesNoFile) {
    mic.refuses = true;
    recorder.start();
    EXPECT_EQ(recorder.state(), VoiceRecorder::State::failed("麦克风没能开始录音（可能被其它应用占用）"));
    // Whatever start() had prepared before the microphone refused must be gone again.
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(Recorder, AFileThatCannotBeCreatedFailsTheStart) {
    // The recorder was built by the fixture under the good TMPDIR, so this fails only because
    // start() looks the folder up anew.
    ScopedEnv nowhere{"TMPDIR", (tmp.path() + "/missing/deeper").toUtf8()};
    recorder.start();
    EXPECT_EQ(recorder.state().kind, Kind::failed);
    EXPECT_TRUE(recorder.state().message.startsWith("无法开始录音："))
        << recorder.state().message.toStdString();
    // Longer than the bare prefix, so a reason was appended; its wording depends on the system and
    // is not compared.
    EXPECT_GT(recorder.state().message.size(), QString("无法开始录音：").size());
    EXPECT_FALSE(mic.capturing());
}

// A full disk mid-recording: the state says so at once; the ticker stops counting, and what did get written
// still makes a whole file.
TEST_F(Recorder, AWriteErrorFailsTheRecording) {
    recorder.start();
    record(1);
    {
        // The file holds 44 + 88,200 = 88,244 bytes by now, and another second would bring it to
        // 176,444, so this write crosses the limit partway. The limit ends with the block, before
        // anything else is written.
        FileSizeLimit limit(100'000);
        ASSERT_TRUE(limit.ok());
        mic.feed(secondOfTone());
    }
    ASSERT_EQ(recorder.state().kind, Kind::failed);
    EXPECT_TRUE(recorder.state().message.startsWith("录音编码出错："))
        << recorder.state().message.toStdString();
    EXPECT_GT(recorder.state().message.size(), QString("录音编码出错：").size());
    const QString message = recorder.state().message;
    // Three more seconds must neither bring back the recording state nor replace the message.
    clock.advance(3s);
    EXPECT_EQ(recorder.state(), VoiceRecorder::State::failed(message));
}

TEST_F(Recorder, AMicrophoneThatBreaksOffFailsTheRecording) {
    recorder.start();
    // A break without a reason still needs readable text, so the recorder fills in "未知原因".
    ASSERT_TRUE(mic.breakOff(""));
    EXPECT_EQ(recorder.state(), VoiceRecorder::State::failed("录音编码出错：未知原因"));
}
