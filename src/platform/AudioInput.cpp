/*
 * Hands out the installed input, not owned here, or one without a device while none is set.
 */
#include "platform/AudioInput.h"

namespace orvik {

namespace {

AudioInput* sharedInput = nullptr;

}  // namespace

AudioInput& AudioInput::shared() {
    if (sharedInput) {
        return *sharedInput;
    }
    static NoAudioInput none;
    return none;
}

void AudioInput::setShared(AudioInput* input) {
    sharedInput = input;
}

}  // namespace orvik
