#pragma once

#include <memory>

#include "platform/AudioInput.h"
#include "platform/AudioOut.h"

namespace orvik {

// The sound output of the application: QtMultimedia's (MultimediaModule), made when the first clip is played.
// Where the module cannot be loaded, every clip fails as it does without any output.
class LazyAudioOut final : public AudioOut {
public:
    LazyAudioOut();
    ~LazyAudioOut() override;
    void play(const QByteArray& clip, Report report) override;
    void stop() override;

private:
    std::unique_ptr<AudioOut> out_;
};

// The microphone of the application: QtMultimedia's (MultimediaModule), made when it is first asked for a
// device. Where the module cannot be loaded there is no device.
class LazyAudioInput final : public AudioInput {
public:
    LazyAudioInput();
    ~LazyAudioInput() override;
    bool hasDevice() override;
    std::unique_ptr<AudioCapture> start(const Format& format, Sinks sinks) override;

private:
    AudioInput& input();

    std::unique_ptr<AudioInput> input_;
};

}  // namespace orvik
