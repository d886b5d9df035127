/*
 * Puts off making the audio back-ends until they are needed, then forwards calls to them. Output
 * and input each ask the module for a back-end and fall back to a No... object when the module or
 * its answer is null. Either choice is kept for the front's lifetime, so a failed load is not
 * tried again here.
 */
#include "platform/multimedia/LazyAudio.h"

#include "platform/ffmpeg/PcmDecoder.h"
#include "platform/multimedia/MultimediaModule.h"

namespace orvik {

LazyAudioOut::LazyAudioOut() = default;
LazyAudioOut::~LazyAudioOut() = default;

void LazyAudioOut::play(const QByteArray& clip, Report report) {
    if (!out_) {
        const MultimediaModule* module = MultimediaModule::get();
        out_ = module ? module->audioOut(&PcmDecoder::decode) : nullptr;
        if (!out_) {
            out_ = std::make_unique<NoAudioOut>();
        }
    }
    out_->play(clip, std::move(report));
}

void LazyAudioOut::stop() {
    // Nothing can sound before the first clip; loading QtMultimedia only to stop would waste the start-up.
    if (out_) {
        out_->stop();
    }
}

LazyAudioInput::LazyAudioInput() = default;
LazyAudioInput::~LazyAudioInput() = default;

// Once set, input_ is not replaced, so the reference stays valid as long as this object.
AudioInput& LazyAudioInput::input() {
    if (!input_) {
        const MultimediaModule* module = MultimediaModule::get();
        input_ = module ? module->audioInput() : nullptr;
        if (!input_) {
            input_ = std::make_unique<NoAudioInput>();
        }
    }
    return *input_;
}

bool LazyAudioInput::hasDevice() {
    return input().hasDevice();
}

std::unique_ptr<AudioCapture> LazyAudioInput::start(const Format& format, Sinks sinks) {
    return input().start(format, std::move(sinks));
}

}  // namespace orvik
