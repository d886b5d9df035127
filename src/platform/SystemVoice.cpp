#include "platform/SystemVoice.h"

namespace orvik {

namespace {

SystemVoice* sharedVoice = nullptr;

}  // namespace

SystemVoice& SystemVoice::shared() {
    if (sharedVoice) {
        return *sharedVoice;
    }
    static NoSystemVoice none;
    return none;
}

void SystemVoice::setShared(SystemVoice* voice) {
    sharedVoice = voice;
}

}  // namespace orvik
