#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace orvik {

// The sound output: plays one clip of encoded audio (MP3, WAV, ... as a speech service sends it) at a time on
// the default output device. Tests install a recording fake, so no test makes a sound.
class AudioOut {
public:
    // Why a clip did not play (no output device, bytes that are not audio), for a diagnostic line.
    using FailureHandler = std::function<void(const QString& why)>;

    virtual ~AudioOut() = default;
    // Starts the clip, ending the one that plays. Returns at once; when the clip cannot be played,
    // `onFailure` is called later on the main thread, unless stop() or another play() came first.
    virtual void play(const QByteArray& clip, FailureHandler onFailure) = 0;
    // Ends the clip that plays (or is being prepared) at once.
    virtual void stop() = 0;

    // The process-wide instance: what the application (QtMultimedia) or a test installed; without one, every
    // clip fails for want of an output.
    static AudioOut& shared();
    static void setShared(AudioOut* out);  // nullptr: none again
};

}  // namespace orvik
