/*
 * Hands out one module object shared by all callers, whose systemVoice() makes a new voice, owned
 * by the caller, each time.
 */
#include <QtGlobal>

#include "platform/speech/SpeechModule.h"
#include "platform/speech/qt/QtSystemVoice.h"

namespace orvik {

namespace {

class QtSpeechModule final : public SpeechModule {
public:
    std::unique_ptr<SystemVoice> systemVoice() const override { return std::make_unique<QtSystemVoice>(); }
};

}  // namespace

}  // namespace orvik

// The module's only exported symbol (SpeechModule::kEntry).
extern "C" Q_DECL_EXPORT const orvik::SpeechModule* orvik_speech_module(int version) {
    static const orvik::QtSpeechModule module;
    // A caller passing 2 to a module built with kVersion 3 gets null.
    return version == orvik::SpeechModule::kVersion ? &module : nullptr;
}
