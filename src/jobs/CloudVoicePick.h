#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include "companion/OrvikPersona.h"
#include "companion/Personas.h"

namespace orvik {

class CloudPetBridge;

// The relay's voice pick for a newly committed custom pet: the offered voices go to the relay with the pet's
// name and character, and the chosen voice and its style instruction become the pet's voice.json. A failure
// changes nothing and leaves one "[VOICE]" line.
namespace CloudVoicePick {

// The offered voices as {"id", "label"} maps, in catalogue order.
QList<QMap<QString, QString>> candidates();

// Asks the relay and stores the pick; true when the pet's voice file was written, and then the bridge's
// onVoicePickStored (as it was when the run began) is told the pet's id.
QCoro::Task<bool> run(const CloudPetBridge& bridge, OrvikPersona persona);

// A voice-pick hook for the personas' commit: starts run() without waiting for it. The bridge must outlive
// the hook.
Personas::VoicePickHandler handler(const CloudPetBridge& bridge);

}  // namespace CloudVoicePick
}  // namespace orvik
