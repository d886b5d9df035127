#include <QPointer>

#include "jobs/CloudPetBridge.h"
#include "store/PetStore.h"

#include "jobs/PetMaker.h"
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
    // Standby would read as a system voice that works.
    if (companion_.voiceProfile().provider == VoiceProvider::system && systemVoiceFault_) {
        companion_.setVoiceHealth(VoiceHealth::playFailed(VoiceProvider::system, *systemVoiceFault_));
        return;
    }
    companion_.setVoiceHealth(VoiceHealth::idle());
}

void PetStore::followVoicePicks() {
    maker_->onVoicePickStored([self = QPointer<PetStore>(this)](const QString& personaId) {
        if (self) {
            self->voicePickStored(personaId);
        }
    });
}

void PetStore::voicePickStored(const QString& personaId) {
    // Another pet's pick is read from its file when that pet is selected.
    if (companion_.persona().id != personaId) {
        return;
    }
    // A pick is asked for only while the pet has no voice file, so the working copy started as the defaults.
    // One that differs now is the user's edit: it stands, and goes back over the pick on disk too, since the
    // pet's lines are spoken with what the file holds.
    if (companion_.voiceProfile() != VoiceProfile{}) {
        saveVoiceProfile();
        return;
    }
    companion_.setVoiceProfile(VoiceProfileStore::load(personaId));
}

std::function<void(const VoiceHealth&)> PetStore::voiceHealthSink() {
    return [self = QPointer<PetStore>(this)](const VoiceHealth& health) {
        if (!self) {
            return;
        }
        const bool systemFailed =
            health.kind() == VoiceHealth::Case::fallbackFailed ||
            (health.kind() == VoiceHealth::Case::playFailed && health.provider() == VoiceProvider::system);
        if (systemFailed) {
            self->systemVoiceFault_ = health.fault();
        } else if (health.kind() == VoiceHealth::Case::systemSpeaking) {
            self->systemVoiceFault_.reset();
        }
        self->companion_.setVoiceHealth(health);
    };
}

}  // namespace orvik
