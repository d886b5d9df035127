#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace orvik {

// One art-style suggestion for the user's photo, as the relay's style answer lists them: the style's name, a
// one-line description, the prompt that becomes the pet's style, and how cleanly a pet drawn in it cuts out
// from its backdrop (1 to 5, 5 best) with the service's remark on that.
struct PetStyleOption {
    QString name;
    QString blurb;
    QString prompt;
    int mattingScore = 3;
    QString mattingNote;

    bool operator==(const PetStyleOption&) const = default;

    // The option's identity in lists: name and prompt, back to back.
    QString id() const { return name + prompt; }
    // The score as five stars, then the note for a score below 4 (or a warning when there is none), else a
    // word that the pet will sit cleanly on the desktop.
    QString mattingHint() const;

    // One element of the answer's "options"; none when "name" or "prompt" is missing, no string or blank.
    // Name and prompt are kept trimmed, blurb and note as sent; a score that is no number counts as 3, a
    // fractional one is cut toward zero, and every score lands in 1...5.
    static std::optional<PetStyleOption> fromJson(const QJsonObject& json);
};

}  // namespace orvik
