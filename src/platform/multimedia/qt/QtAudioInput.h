#pragma once

#include "platform/AudioInput.h"

namespace orvik {

// The microphone through QtMultimedia: a QAudioSource on the default input device, read as it fills.
class QtAudioInput final : public AudioInput {
public:
    bool hasDevice() override;
    std::unique_ptr<AudioCapture> start(const Format& format, Sinks sinks) override;
};

}  // namespace orvik
