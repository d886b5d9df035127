#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <memory>

#include "desktop/DesktopPetController.h"
#include "desktop/PetMenuHandler.h"
#include "platform/Random.h"
#include "platform/SecretBackend.h"
#include "store/PetStore.h"
#include "support/FakeClock.h"
#include "support/FakeCloud.h"
#include "support/FakeNotifications.h"
#include "support/StoreHarness.h"
#include "support/TempHome.h"

namespace orvik::test {

// A store in a private world (temporary home, hand-driven clock, loopback cloud, in-memory keychain) linked
// to a desktop pet controller and its menu, as the application object links them. The offscreen screen is
// 800 points wide, so the panel's place at the bottom right is (472, 70) in screen-up coordinates.
class DesktopFixture : public ::testing::Test {
protected:
    DesktopFixture() {
        SecretBackend::setShared(&secrets);
        Random::seed(11);
        UserDefaults::shared().set("orvik.set.voice", false);
        UserDefaults::shared().set("orvik.set.desktopPet", false);  // each test shows the pet itself
        // Keep the behaviour director from starting walks of its own.
        UserDefaults::shared().set("orvik.set.behaviorMode", "rest");
        QObject::connect(&controller, &DesktopPetController::contextMenuRequested, &menuHandler,
                         &PetMenuHandler::popup);
    }
    ~DesktopFixture() override {
        controller.setVisible(false);
        store.reset();
        settle();
        SecretBackend::setShared(nullptr);
        Random::reset();
    }

    DesktopPetController& pet() { return controller; }
    const DesktopPetController& pet() const { return controller; }

    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    PetStore& makeStore() {
        store = harness.make(&controller);
        controller.setStore(store.get());
        menuHandler.setStore(store.get());
        settle();
        return *store;
    }

    // A store with the pet shown at its place.
    PetStore& showPet() {
        makeStore();
        pet().show();
        settle();
        return *store;
    }

    // `count` frames of a frame set in the pet's data folder.
    void writeFrames(const QString& petId, const QString& frameSet, int count) {
        const QString dir = home.file(".orvik/pets/" + petId + "/" + frameSet);
        QDir().mkpath(dir);
        for (int i = 0; i < count; ++i) {
            QImage image(32, 32, QImage::Format_ARGB32);
            image.fill(QColor::fromHsv((i * 40) % 360, 200, 220));
            ASSERT_TRUE(image.save(QString("%1/%2.png").arg(dir).arg(i, 3, 10, QLatin1Char('0'))));
        }
    }

    TempHome home;
    FakeClock clock;
    FakeCloud cloud;
    FakeNotifications notifications{true};
    MemorySecretBackend secrets;
    StoreHarness harness;
    DesktopPetController controller;
    PetMenuHandler menuHandler{controller};
    std::unique_ptr<PetStore> store;
};

}  // namespace orvik::test
