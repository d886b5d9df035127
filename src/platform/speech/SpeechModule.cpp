/*
 * Leaves loading to LoadableModule, with SpeechModule as the type asked for.
 */
#include "platform/speech/SpeechModule.h"

#include "platform/LoadableModule.h"

namespace orvik {

const SpeechModule* SpeechModule::get() {
    return LoadableModule::kept<SpeechModule>();
}

}  // namespace orvik
