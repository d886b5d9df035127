#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "core/Result.h"

namespace orvik {

class AudioCapture;
class TimerHandle;
class WavWriter;

// Records a short sample of the user's voice for cloning: 16-bit mono WAV at 44,100 Hz from the microphone
// (AudioInput::shared()) into "orvik-voice-<UUID>.wav" in the private temporary folder, readable by the owner
// only. A one-second ticker on Clock::shared() counts the length, stops the recording at 20 s, and a
// recording of less than 3 s is thrown away. The voice settings page owns one and shows its hint. Main thread
// only. The state `denied` and its hint stand for a refused microphone permission, which the Linux back-ends
// never report (the system asks no such question); a missing input device is a failure of its own.
class VoiceRecorder : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxSeconds = 20;
    static constexpr int kMinSeconds = 3;
    static constexpr int kSuggestedSeconds = 10;
    static constexpr int kSampleRate = 44100;
    // The failure when the system has no audio input device at all.
    static inline const QString kNoInputDevice = QStringLiteral("没有找到麦克风，请连接录音设备后再试。");

    struct State {
        enum class Kind { recording, tooShort, done, failed, idle, denied };
        Kind kind = Kind::idle;
        int seconds = 0;  // of recording, tooShort and done
        QString path;     // the recorded file of done
        QString message;  // the text of failed

        static State recording(int s) { return {Kind::recording, s, {}, {}}; }
        static State tooShort(int s) { return {Kind::tooShort, s, {}, {}}; }
        static State done(QString path, int s) { return {Kind::done, s, std::move(path), {}}; }
        static State failed(QString message) { return {Kind::failed, 0, {}, std::move(message)}; }
        static State idle() { return {}; }
        static State denied() { return {Kind::denied, 0, {}, {}}; }
        bool operator==(const State&) const = default;
    };

    explicit VoiceRecorder(QObject* parent = nullptr);
    ~VoiceRecorder() override;

    const State& state() const { return state_; }
    // The seconds of recording, tooShort and done; 0 otherwise.
    int seconds() const;

    // Starts a recording; ignored while one runs. Without an input device it fails with kNoInputDevice.
    void start();
    // Ends the recording: done from 3 s on, else tooShort with the file deleted.
    void stop();
    // Ends any recording, deletes its file and returns to idle.
    void discard();

    // The text shown under the record button.
    static QString hint(const State& state);

signals:
    void stateChanged();

private:
    void beginRecording();
    void tick();
    void encodingFailed(const QString& description);
    // Stops the ticker and the microphone and completes the file's header.
    Result<void> release();
    void setState(State state);

    State state_;
    std::unique_ptr<WavWriter> writer_;
    std::unique_ptr<AudioCapture> capture_;
    std::unique_ptr<TimerHandle> ticker_;
    int elapsed_ = 0;
    std::optional<QString> outPath_;
};

}  // namespace orvik
