#pragma once

#include "desktop/DesktopPetController.h"
#include "pet/OrvikSprites.h"
#include "support/FrameSet.h"
#include "support/StoreFixture.h"

namespace orvik::test {

// A store in a private world linked to the one desktop pet controller, whose panel is dropped again when the
// test ends. The offscreen screen is 800 points wide, so the panel's place at the bottom right is (472, 70)
// in screen-up coordinates.
class DesktopFixture : public StoreFixture {
protected:
    DesktopFixture() : StoreFixture(11) {
        quietDesktop();  // each test shows the pet itself
        pet().setVisible(false);
    }
    ~DesktopFixture() override {
        pet().setVisible(false);
        store.reset();
        settle();
        OrvikSprites::switchPersona("orvik");
    }

    static DesktopPetController& pet() { return DesktopPetController::shared(); }

    // A store with the pet shown at its place.
    PetStore& showPet() {
        makeStore();
        pet().show();
        settle();
        return *store;
    }

    // `count` frames of a frame set in the pet's data folder.
    void writeFrames(const QString& petId, const QString& frameSet, int count) {
        writeFrameSet(home, petId, frameSet, count, QSize(32, 32));
    }
};

}  // namespace orvik::test
