#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

#include "companion/PetProfile.h"
#include "studio/PetStudioDraft.h"
#include "studio/PetStudioMessage.h"
#include "studio/PetStudioPhase.h"

namespace orvik {

class PetStore;

// The pet studio's conversation state and its decisions. One session serves every studio visit: whoever
// opens the studio binds the store and resets the session for a new pet or for editing one. The guide's
// conversation is not part of this build yet, so a reset fetches no opening line.
class PetStudioSession {
public:
    PetStudioMode mode() const { return mode_; }
    PetStudioPhase phase() const { return phase_; }
    const QList<PetStudioMessage>& messages() const { return messages_; }
    const PetStudioDraft& draft() const { return draft_; }
    const std::optional<QString>& editPersonaId() const { return editPersonaId_; }
    const QString& input() const { return input_; }
    const std::optional<QString>& errorText() const { return errorText_; }

    // The central store, held weakly.
    PetStore* store() const;
    void setStore(PetStore* store);

    // A new pet: create mode, waiting for a photo, everything empty, no pet being edited.
    void resetCreate();
    // Editing an existing pet: edit mode, chatting, the draft holding its name, character and the five
    // profile texts (not the notes).
    void resetEdit(const QString& personaId, const QString& name, const QString& character,
                   const PetProfile& profile);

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

private:
    PetStudioMode mode_ = PetStudioMode::create;
    PetStudioPhase phase_ = PetStudioPhase::needImage;
    QList<PetStudioMessage> messages_;
    PetStudioDraft draft_;
    QString input_;
    std::optional<QString> errorText_;
    std::optional<QString> editPersonaId_;
    QPointer<PetStore> store_;
};

}  // namespace orvik
