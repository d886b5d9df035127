#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace orvik {

// The sound output: plays one clip of encoded audio (MP3, WAV, ... as a speech service sends it) at a time on
// the default output device. Tests install a recording fake, so no test makes a sound.
class AudioOut {
public:
    // Why a clip did not play (no output device, bytes that are not audio, a device that went away), for a
    // diagnostic line.
    using FailureHandler = std::function<void(const QString& why)>;

    // What became of a clip, each called later on the main thread, unless stop() or another play() came
    // first: `started` once the output has taken the clip and it sounds; `failed` when it cannot start, or
    // when it breaks off with an error after it started.
    struct Report {
        std::function<void()> started;
        FailureHandler failed;
    };

    virtual ~AudioOut() = default;
    // Starts the clip, ending the one that plays. Returns at once; what became of it comes to `report`.
    virtual void play(const QByteArray& clip, Report report) = 0;
    // Ends the clip that plays (or is being prepared) at once.
    virtual void stop() = 0;

    // The process-wide instance: what the application (QtMultimedia) or a test installed; without one, every
    // clip fails for want of an output.
    static AudioOut& shared();
    static void setShared(AudioOut* out);  // nullptr: none again
};

// The output of runs without sound: every clip fails, later and on the main thread, as the interface says.
class NoAudioOut final : public AudioOut {
public:
    void play(const QByteArray& clip, Report report) override;
    void stop() override;

private:
    // The clip that may still report, shared with the reports on their way, so they can outlive the output.
    std::shared_ptr<quint64> clip_ = std::make_shared<quint64>(0);
};

}  // namespace orvik
