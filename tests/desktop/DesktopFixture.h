#pragma once

#include <QDirIterator>

#include "desktop/DesktopPetController.h"
#include "desktop/PetMenuHandler.h"
#include "support/FrameReads.h"
#include "support/FrameSet.h"
#include "support/Hang.h"
#include "support/StoreFixture.h"

namespace orvik::test {

// A store in a private world linked to a desktop pet controller and its menu, as the application object links
// them. The offscreen screen is 800 points wide, so the panel's place at the bottom right is (472, 70) in
// screen-up coordinates.
class DesktopFixture : public StoreFixture {
protected:
    DesktopFixture() : StoreFixture(11) {
        quietDesktop();  // each test shows the pet itself
        QObject::connect(&controller, &DesktopPetController::contextMenuRequested, &menuHandler,
                         &PetMenuHandler::popup);
    }
    ~DesktopFixture() override {
        controller.setVisible(false);
        store.reset();
        settle();
    }

    DesktopPetController& pet() { return controller; }
    const DesktopPetController& pet() const { return controller; }

    PetStore& makeStore() {
        store = linkedStore(&controller);
        controller.setStore(store.get());
        menuHandler.setStore(store.get());
        settle();
        return *store;
    }

    // A store with the pet shown at its place, every frame of its load in (the pet shows once the first are
    // read, off the main thread, and the rest follow).
    PetStore& showPet() {
        makeStore();
        pet().show();
        EXPECT_TRUE(spinUntil([this] { return !pet().framesPending(); }));
        EXPECT_TRUE(PetFrameLibrary::decodeThreads().waitForDone(kHangMs));
        settle();
        return *store;
    }
    // Switches to the pet as the store does and waits until the scenes show it and, when its frames are read
    // (not only noted), until every frame written for it is in: the sets after the idle set's first frames
    // arrive later, and a busy machine decodes them long after the pet shows.
    void showPersona(const QString& petId) {
        const qint64 before = library->decodedFrames();
        pet().setPersona(petId);
        EXPECT_TRUE(spinUntil([this] { return !pet().framesPending(); }));
        if (library->decodedFrames() > before) {
            const qint64 files = frameFilesOf(petId);
            EXPECT_TRUE(spinUntil([&] { return library->decodedFrames() >= before + files; }));
        }
    }

    // `count` frames of a frame set in the pet's data folder.
    void writeFrames(const QString& petId, const QString& frameSet, int count) {
        writeFrameSet(home, petId, frameSet, count, QSize(32, 32));
    }

    // The frame files in the frame sets of the pet's data folder, whether they read as pictures or not.
    qint64 frameFilesOf(const QString& petId) const {
        qint64 files = 0;
        QDirIterator it(home.file(".orvik/pets/" + petId), {QStringLiteral("*.png")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++files;
        }
        return files;
    }

    // What the controller's frame library decoded on the main thread.
    FrameReads frameReads;
    std::shared_ptr<PetFrameLibrary> library = std::make_shared<PetFrameLibrary>(frameReads.reader());
    DesktopPetController controller{library};
    PetMenuHandler menuHandler{controller};
};

}  // namespace orvik::test
