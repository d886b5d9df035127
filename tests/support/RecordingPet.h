#pragma once

#include <QStringList>
#include <memory>

#include "pet/PetScene.h"
#include "store/VisiblePet.h"
#include "support/BuiltInPetFrames.h"

namespace orvik::test {

// The pet on show for store tests: records what the store asked of it and plays actions on a real pet scene,
// so whether an action has frames is decided as on the desktop. The scene gets its sprite on the first show.
class RecordingPet final : public VisiblePet {
public:
    RecordingPet() : scene(PetScene::create(QSizeF(200, 200), builtInFrames.library())) {}

    void show() override {
        shown = true;
        if (!scene->pet()) {
            scene->didMove(nullptr);
        }
    }
    void setVisible(bool visible) override {
        if (visible) {
            show();
        } else {
            shown = false;
        }
    }
    void setPersona(const QString& personaId) override {
        persona = personaId;
        scene->setPersona(personaId, builtInFrames.needsReread(personaId));
    }
    void setMood(const QString& value) override {
        mood = value;
        scene->setMood(value);
    }
    bool react(const PetActionKind& kind) override {
        reactions << kind.rawValue;
        return scene->react(kind);
    }
    void emitHearts() override { ++hearts; }
    void setQuietMode(bool value) override { quiet = value; }
    QList<PetMenuAction> catalogActions() const override { return scene->catalogActions(); }

    BuiltInPetFrames builtInFrames;
    std::shared_ptr<PetScene> scene;
    bool shown = false;
    QString persona;
    QString mood;
    QStringList reactions;
    int hearts = 0;
    bool quiet = false;
};

}  // namespace orvik::test
