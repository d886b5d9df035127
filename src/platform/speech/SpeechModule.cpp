#include "platform/speech/SpeechModule.h"

#include "platform/LoadableModule.h"

namespace orvik {

const SpeechModule* SpeechModule::get() {
    static const SpeechModule* const module =
        LoadableModule::instance<SpeechModule>(QString::fromLatin1(kFile), kEntry, kVersion);
    return module;
}

}  // namespace orvik
