#include <QPointer>

#include "store/PetStore.h"
#include "voice/Speaker.h"
#include "voice/VoiceProfileStore.h"

namespace orvik {

namespace {

const QString kPreviewSentence = QStringLiteral("你好呀，我在这儿陪着你写代码。");

}  // namespace

void PetStore::saveVoiceProfile() {
    // Nothing to tell the user: a failed save leaves the old file, and the settings keep showing the edit.
    (void)VoiceProfileStore::save(companion_.voiceProfile(), companion_.persona().id);
}

void PetStore::previewVoice() {
    speaker_.speak(kPreviewSentence, companion_.voiceProfile(), voiceHealthSink());
}

void PetStore::editVoiceProfile(const VoiceProfile& edited) {
    companion_.setVoiceProfile(edited);
}

void PetStore::resetVoiceHealth() {
    companion_.setVoiceHealth(VoiceHealth::idle());
}

std::function<void(const VoiceHealth&)> PetStore::voiceHealthSink() {
    return [self = QPointer<PetStore>(this)](const VoiceHealth& health) {
        if (self) {
            self->companion_.setVoiceHealth(health);
        }
    };
}

}  // namespace orvik
