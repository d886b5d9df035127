#include "platform/speech/LazySystemVoice.h"

#include "platform/speech/SpeechModule.h"

namespace orvik {

LazySystemVoice::LazySystemVoice() = default;
LazySystemVoice::~LazySystemVoice() = default;

SystemVoice& LazySystemVoice::voice() {
    if (!voice_) {
        const SpeechModule* module = SpeechModule::get();
        voice_ = module ? module->systemVoice() : nullptr;
        if (!voice_) {
            voice_ = std::make_unique<NoSystemVoice>();
        }
    }
    return *voice_;
}

QList<SystemVoiceInfo> LazySystemVoice::voices() {
    return voice().voices();
}

void LazySystemVoice::speak(const QString& text, const QString& voiceId, double rate, double pitch,
                            Failed failed) {
    voice().speak(text, voiceId, rate, pitch, std::move(failed));
}

void LazySystemVoice::stop() {
    // Nothing can be speaking before the first line; loading the engine only to stop it would waste the
    // start.
    if (voice_) {
        voice_->stop();
    }
}

}  // namespace orvik
