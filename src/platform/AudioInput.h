#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace orvik {

// One running capture from the microphone; destroying it stops the capture and its callbacks.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
};

// The microphone: 16-bit signed little-endian PCM from the system's default input device. The application
// installs the QtMultimedia back-end; without one there is no device, and tests install a fake. Main thread.
class AudioInput {
public:
    struct Format {
        int sampleRate = 44100;
        int channels = 1;
    };
    struct Sinks {
        std::function<void(const QByteArray& pcm)> data;         // samples as they arrive
        std::function<void(const QString& description)> failed;  // the capture broke off
    };

    virtual ~AudioInput() = default;
    // Whether the system has a default input device. Linux asks no permission question of its own, so a
    // device counts as access to the microphone.
    virtual bool hasDevice() = 0;
    // Starts capturing in `format`; none when the device could not be opened for it. The sinks are called on
    // the main thread, and only while the returned capture lives.
    virtual std::unique_ptr<AudioCapture> start(const Format& format, Sinks sinks) = 0;

    // The process-wide instance: what the application or a test installed; without one, no device.
    static AudioInput& shared();
    static void setShared(AudioInput* input);  // nullptr: none again
};

// The back-end of runs without audio: no device, so nothing can be recorded.
class NoAudioInput final : public AudioInput {
public:
    bool hasDevice() override { return false; }
    std::unique_ptr<AudioCapture> start(const Format&, Sinks) override { return nullptr; }
};

}  // namespace orvik
