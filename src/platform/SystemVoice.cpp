/*
 * Hands out the installed speech engine through a pointer that is not owned, so the engine must
 * outlive its use, or else a fallback whose speak() only reports failure.
 */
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

void NoSystemVoice::speak(const QString&, const QString&, double, double, Failed failed) {
    if (failed) {
        failed(SpeechFault::service, QStringLiteral("no speech engine is installed"));
    }
}

}  // namespace orvik
