#pragma once

// The QtTextToSpeech back-end of the system voice. It lives in the module liborvik-speech.so (built from
// qt/), which LazySystemVoice opens on first use (platform/LoadableModule.h): QtTextToSpeech and the
// QtMultimedia it pulls in cost the start of every run a good share of its loading time, and most runs never
// speak with the system voice. Only the front, the module and the module's tests include this.

#include <memory>

#include "platform/SystemVoice.h"

namespace orvik {

class SpeechModule {
public:
    static constexpr char kFile[] = "liborvik-speech.so";
    static constexpr char kEntry[] = "orvik_speech_module";
    // Raised with every change to this interface (and to SystemVoice), so that a module of another build is
    // refused rather than called wrongly.
    static constexpr int kVersion = 3;

    // The module's instance, loaded on the first call; null where it cannot be loaded.
    static const SpeechModule* get();

    // The system voice of the default engine.
    virtual std::unique_ptr<SystemVoice> systemVoice() const = 0;

protected:
    ~SpeechModule() = default;
};

}  // namespace orvik
