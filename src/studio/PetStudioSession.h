#pragma once

#include <QString>
#include <optional>

#include "studio/PetStudioPhase.h"

namespace orvik {

// The pet studio's conversation state and its decisions.
class PetStudioSession {
public:
    // What the support report reads of the session and the store.
    struct DiagnosticsState {
        PetStudioPhase phase = PetStudioPhase::needImage;
        PetStudioMode mode = PetStudioMode::create;
        std::optional<QString> editPersonaId;
        std::optional<QString> errorText;
        QString selectedPersonaId;  // the store's selected pet
        std::optional<QString> genError;
    };

    // Which style wins when a guide draft brings one (`brief`) while the user picked a suggestion: without a
    // pick the guide's; with one, the pick stays while at least four fifths of the distinct characters of the
    // guide's style (as a reader counts them) occur in it.
    static QString resolveStyle(const QString& picked, const QString& brief, bool hasPick);

    // Whether a new draft style should bring new suggestions: not for a blank style, nor for one that asks
    // to stay faithful to the photo.
    static bool shouldAutoRefreshStyles(const QString& style);

    // The plain-text report users copy for support: version and system, phase and mode, the pet (the edited
    // one, else the selected one) with its complete frame sets and its checkpoint's stage, and the two error
    // texts when there are any. Lines joined by "\n", none after the last.
    static QString diagnosticsText(const DiagnosticsState& state);
};

}  // namespace orvik
