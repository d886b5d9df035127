#pragma once

#include <QString>

namespace orvik {

// Where the studio stands, in this order: waiting for a photo, talking with the guide, the guide has declared
// the draft complete, showing the image, the creation job runs, done, failed.
enum class PetStudioPhase { needImage, chatting, ready, previewImage, generating, done, failed };

// A new pet, or the persona of an existing one. The raw value is sent to the guide as its mode.
enum class PetStudioMode { create, edit };

// The case names: "needImage", "chatting", ... and "create", "edit".
QString rawValue(PetStudioPhase phase);
QString rawValue(PetStudioMode mode);

}  // namespace orvik
