#pragma once

// The QtMultimedia back-ends of the sound output and the microphone. They live in the module
// liborvik-multimedia.so (built from qt/), which LazyAudioOut and LazyAudioInput open on first use
// (platform/LoadableModule.h): QtMultimedia and the sound server's client libraries it pulls in cost the
// start of every run a good share of its loading and relocation time, and most runs never make a sound. Only
// the fronts, the module and the module's tests include this.

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "platform/AudioInput.h"
#include "platform/AudioOut.h"
#include "platform/ffmpeg/PcmDecoder.h"

namespace orvik {

class MultimediaModule {
public:
    static constexpr char kFile[] = "liborvik-multimedia.so";
    static constexpr char kEntry[] = "orvik_multimedia_module";
    // Raised with every change to this interface (and to AudioOut, AudioInput, PcmClip), so that a module of
    // another build is refused rather than called wrongly.
    static constexpr int kVersion = 2;

    // Turns a clip into PCM as PcmDecoder::decode does. Passed in, so the module itself links no FFmpeg
    // front.
    using Decoder = std::optional<PcmClip> (*)(const QByteArray& bytes, int sampleRate, int channels,
                                               QString* why);

    // The module's instance, loaded on the first call; null where it cannot be loaded.
    static const MultimediaModule* get();

    // The output on the system's default device, its clips decoded by `decode`; the default microphone.
    virtual std::unique_ptr<AudioOut> audioOut(Decoder decode) const = 0;
    virtual std::unique_ptr<AudioInput> audioInput() const = 0;

protected:
    ~MultimediaModule() = default;
};

}  // namespace orvik
