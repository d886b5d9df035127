#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "pet/PetActionKind.h"

namespace orvik {


// The one desktop pet. For now it keeps what the store asks of it (pet, mood, reactions, quiet mode,
// visibility) without a window; the floating window and its scenes attach here.
class DesktopPetController : public QObject {
    Q_OBJECT
public:
    static DesktopPetController& shared();

    QPointer<QObject> store;  // the PetStore, held weakly

    void setPersona(const QString& personaId);
    void setVisible(bool visible);
    void show();
    void setMood(const QString& mood);
    bool react(const PetActionKind& kind);
    void emitHearts();
    void resizePanel();
    // Both scenes wait instead of making autonomous moves while an agent session runs.
    void setQuietMode(bool quiet);

    QString personaId() const { return personaId_; }
    QString mood() const { return mood_; }
    bool isVisible() const { return visible_; }
    bool quietMode() const { return quiet_; }
    // Every action asked for, oldest first; the agent-event handling is observed through it.
    const QStringList& reactions() const { return reactions_; }
    void clearHistory() { reactions_.clear(); }

private:
    DesktopPetController() = default;

    QString personaId_;
    QString mood_;
    bool visible_ = false;
    bool quiet_ = false;
    QStringList reactions_;
};

}  // namespace orvik
