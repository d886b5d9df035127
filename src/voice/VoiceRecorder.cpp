/*
 * Runs a microphone recording as a small state machine and reports each change through
 * stateChanged. start() opens a WAV writer, then the capture that feeds it, then a ticker that
 * counts whole seconds and calls stop() at the limit. stop() and discard() both go through
 * release(), which shuts these down in a fixed order before the file is kept or deleted. The sinks
 * and the ticker call back into this object, so they check the writer or the state before they
 * act.
 */
#include "voice/VoiceRecorder.h"

#include <QFile>
#include <QUuid>

#include "platform/AudioInput.h"
#include "platform/Clock.h"
#include "platform/PrivateTempDir.h"
#include "voice/WavWriter.h"

namespace orvik {

using namespace std::chrono_literals;

namespace {

// Used for the WAV header, the capture format and the size limit, which must agree. With one
// channel the limit is 44,100 × 2 × 1 × 25 = 2,205,000 bytes.
constexpr int kChannels = 1;
// A little more than the longest recording, so samples that arrive late are kept, while a ticker that
// never comes cannot fill the disk.
constexpr qint64 kMaxDataBytes =
    qint64(VoiceRecorder::kSampleRate) * 2 * kChannels * (VoiceRecorder::kMaxSeconds + 5);

QString recordingName() {
    return QStringLiteral("orvik-voice-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
           QStringLiteral(".wav");
}

}  // namespace

VoiceRecorder::VoiceRecorder(QObject* parent) : QObject(parent) {}

// Defined here because the header only declares the types behind the unique_ptr members. Members
// are destroyed in reverse order of declaration, so the ticker and the capture go before the
// writer their callbacks lead to; keep that order in the class.
VoiceRecorder::~VoiceRecorder() = default;

int VoiceRecorder::seconds() const {
    switch (state_.kind) {
        case State::Kind::recording:
        case State::Kind::tooShort:
        case State::Kind::done:
            return state_.seconds;
        default:
            return 0;
    }
}

void VoiceRecorder::setState(State state) {
    // Stored before the signal, so a slot that asks for state() sees the new one.
    state_ = std::move(state);
    emit stateChanged();
}

void VoiceRecorder::start() {
    if (state_.kind == State::Kind::recording) {
        return;
    }
    if (!AudioInput::shared().hasDevice()) {
        // Nothing to record from, which no permission setting changes.
        setState(State::failed(kNoInputDevice));
        return;
    }
    beginRecording();
}

void VoiceRecorder::beginRecording() {
    const auto path = PrivateTempDir::filePath(recordingName());
    if (!path) {
        setState(State::failed(QStringLiteral("无法开始录音：") +
                               QStringLiteral("no private temporary folder could be made")));
        return;
    }
    auto writer = WavWriter::create(*path, kSampleRate, kChannels, kMaxDataBytes);
    if (!writer) {
        setState(State::failed(QStringLiteral("无法开始录音：") + writer.error().message));
        return;
    }
    // The writer is in place before the capture starts, so samples delivered during the start
    // already have somewhere to go.
    writer_ = std::move(*writer);
    AudioInput::Sinks sinks;
    sinks.data = [this](const QByteArray& pcm) {
        if (!writer_) {
            return;
        }
        const auto written = writer_->append(pcm);
        // Only the first failed write is reported: it moves the state to failed, and later ones
        // find the recording over.
        if (!written && state_.kind == State::Kind::recording) {
            encodingFailed(written.error().message);
        }
    };
    sinks.failed = [this](const QString& description) {
        if (state_.kind == State::Kind::recording) {
            encodingFailed(description);
        }
    };
    capture_ = AudioInput::shared().start(AudioInput::Format{kSampleRate, kChannels}, std::move(sinks));
    // The sinks stay quiet about failures until the state is recording, so a start that fails is
    // reported here, once. outPath_ is not set yet, so the new file has to be closed and removed
    // by its local path.
    if (!capture_) {
        (void)writer_->finish();
        writer_.reset();
        QFile::remove(*path);
        setState(State::failed(QStringLiteral("麦克风没能开始录音（可能被其它应用占用）")));
        return;
    }
    outPath_ = *path;
    elapsed_ = 0;
    setState(State::recording(0));
    ticker_ = Clock::shared().start(1s, true, this, [this] { tick(); });
}

void VoiceRecorder::tick() {
    // A tick that arrives after a failure must not turn the state back to recording and hide the
    // message.
    if (state_.kind != State::Kind::recording) {
        return;
    }
    ++elapsed_;
    setState(State::recording(elapsed_));
    // Listeners see recording(20) first and then the result of stop(). stop() resets ticker_ while
    // its own callback is running, so the timer handle has to allow that.
    if (elapsed_ >= kMaxSeconds) {
        stop();
    }
}

void VoiceRecorder::encodingFailed(const QString& description) {
    setState(State::failed(QStringLiteral("录音编码出错：") +
                           (description.isEmpty() ? QStringLiteral("未知原因") : description)));
}

Result<void> VoiceRecorder::release() {
    ticker_.reset();
    // The microphone stops before the header is completed, so that no sample is added to a
    // finished file. Once writer_ is empty the data sink drops what it gets, and a second
    // release() finds nothing to close and succeeds.
    capture_.reset();
    if (!writer_) {
        return {};
    }
    auto finished = writer_->finish();
    writer_.reset();
    return finished;
}

void VoiceRecorder::stop() {
    if (const auto closed = release(); !closed) {
        // A header that could not be completed leaves a file that no decoder reads.
        if (outPath_) {
            QFile::remove(*outPath_);
            outPath_.reset();
        }
        encodingFailed(closed.error().message);
        return;
    }
    // Reached when stop() is called with no file to show for it, such as on a new recorder or
    // after discard().
    if (!outPath_) {
        setState(State::failed(QStringLiteral("录音文件丢失")));
        return;
    }
    // elapsed_ counts ticks, not exact time: a stop after 2.9 seconds has seen two ticks, so it
    // gives tooShort(2) and the file goes. From the third tick on the file is kept.
    if (elapsed_ >= kMinSeconds) {
        setState(State::done(*outPath_, elapsed_));
        return;
    }
    QFile::remove(*outPath_);
    outPath_.reset();
    setState(State::tooShort(elapsed_));
}

void VoiceRecorder::discard() {
    (void)release();
    // outPath_ is still set after done, so discarding a finished recording deletes the file whose
    // path that state gave out.
    if (outPath_) {
        QFile::remove(*outPath_);
        outPath_.reset();
    }
    elapsed_ = 0;
    setState(State::idle());
}

QString VoiceRecorder::hint(const State& state) {
    const QString n = QString::number(state.seconds);
    switch (state.kind) {
        case State::Kind::recording:
            // The limits in these texts come from the constants, so changing a constant changes
            // the hint with it.
            return QStringLiteral("正在录… ") + n + QStringLiteral(" 秒（到 ") +
                   QString::number(kMaxSeconds) + QStringLiteral(" 秒自动停）");
        case State::Kind::tooShort:
            return QStringLiteral("只录到 ") + n + QStringLiteral(" 秒，太短了克隆不出来 —— 至少要 ") +
                   QString::number(kMinSeconds) + QStringLiteral(" 秒，建议 ") +
                   QString::number(kSuggestedSeconds) + QStringLiteral(" 秒。");
        case State::Kind::done:
            return QStringLiteral("录好了 ") + n + QStringLiteral(" 秒。可以直接用它克隆，或者重录。");
        case State::Kind::failed:
            return state.message;
        case State::Kind::idle:
            return QStringLiteral("念 ") + QString::number(kSuggestedSeconds) +
                   QStringLiteral(" 秒左右的话，它就会用这个声音说话");
        case State::Kind::denied:
            return QStringLiteral(
                "没有麦克风权限。到「系统设置 › 隐私与安全性 › 麦克风」里给 OrvikPal 打开，再回来录。");
    }
    return {};
}

}  // namespace orvik
