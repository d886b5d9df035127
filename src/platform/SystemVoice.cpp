#include "platform/SystemVoice.h"

namespace orvik {

namespace {

SystemVoice* sharedVoice = nullptr;

}  // namespace

SystemVoice& SystemVoice::shared() {
    if (sharedVoice) {
        return *sharedVoice;
    }
    static FakeSystemVoice none;
    return none;
}

void SystemVoice::setShared(SystemVoice* voice) {
    sharedVoice = voice;
}

}  // namespace orvik
