#pragma once

#include <QRegularExpression>
#include <QString>
#include <optional>

#include "studio/PetStudioDraft.h"

namespace orvik {

// How a guide reply is read. A reply is free text for the user, optionally followed by a brief block,
// "<<BRIEF>>" + the draft as a JSON object + "<<END>>" (two to four angle brackets on the left, one to four
// on the right, spaces allowed inside), and anywhere a ready marker "[READY]" (one or two half- or full-width
// brackets, READY in any case) saying that the guide considers the draft complete.
namespace PetStudioGuide {

struct Payload {
    QString visible;  // what the user reads
    std::optional<PetStudioDraft> draft;
    bool ready = false;
};

// Splits a reply. Text after the end marker reaches neither the user nor the draft; a brief that is no JSON
// object gives no draft. Markers are removed from the visible text, but only an upper-case READY: a
// lower-case one still sets `ready` and stays visible.
Payload parseAssistantPayload(const QString& reply);

// Whether a line the user typed says there is nothing more to add: one of the closing words (alone, spaces
// ignored) or a closing phrase anywhere in it.
bool userConfirmsDone(const QString& text);

// The ready marker, case-insensitive, as it is detected.
const QRegularExpression& readyRx();

}  // namespace PetStudioGuide
}  // namespace orvik
