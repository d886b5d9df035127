/*
 * Offers the whole voice catalogue to the relay for a new pet and stores its choice before telling
 * the bridge's listener, so a failed request or store ends the run without a notification.
 */
#include "jobs/CloudVoicePick.h"

#include "core/Diagnostics.h"
#include "jobs/CloudPetBridge.h"
#include "voice/VoiceProfile.h"
#include "voice/VoiceProfileStore.h"

namespace orvik::CloudVoicePick {

QList<QMap<QString, QString>> candidates() {
    QList<QMap<QString, QString>> out;
    for (const AIVoiceOption& voice : AIVoices::all()) {
        out << QMap<QString, QString>{{QStringLiteral("id"), voice.id},
                                      {QStringLiteral("label"), voice.label}};
    }
    return out;
}

// The persona is taken by value because its id is needed after the wait, when the hook's reference
// may be gone.
QCoro::Task<bool> run(const CloudPetBridge& bridge, OrvikPersona persona) {
    // Taken now: the bridge may be gone by the time the answer comes.
    const std::function<void(const QString&)> stored = bridge.onVoicePickStored;
    // The outfit is not known when a pet is committed.
    const Result<RelayVoicePick> pick =
        co_await bridge.pickVoice(persona.name, persona.character, QString(), candidates());
    if (!pick) {
        Diagnostics::line("VOICE", QStringLiteral("AI 分配失败，保持未分配：") + pick.error().message);
        co_return false;
    }
    if (!VoiceProfileStore::applyAIPick(persona.id, pick->voiceId, pick->styleInstruction)) {
        co_return false;
    }
    // An empty std::function throws when called, and the hook is optional.
    if (stored) {
        stored(persona.id);
    }
    co_return true;
}

Personas::VoicePickHandler handler(const CloudPetBridge& bridge) {
    // Dropping the task does not cancel it: a QCoro coroutine starts at once and finishes on its
    // own.
    return [bridge = &bridge](const OrvikPersona& persona) { run(*bridge, persona); };
}

}  // namespace orvik::CloudVoicePick
