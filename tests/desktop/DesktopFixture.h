#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <memory>

#include "core/SettingKeys.h"
#include "desktop/DesktopPetController.h"
#include "pet/OrvikSprites.h"
#include "platform/Random.h"
#include "platform/SecretBackend.h"
#include "store/PetStore.h"
#include "support/FakeClock.h"
#include "support/FakeCloud.h"
#include "support/FakeNotifications.h"
#include "support/TempHome.h"

namespace orvik::test {

// A store in a private world (temporary home, hand-driven clock, loopback cloud, in-memory keychain) linked
// to the one desktop pet controller, whose panel is dropped again when the test ends. The offscreen screen is
// 800 points wide, so the panel's place at the bottom right is (472, 70) in screen-up coordinates.
class DesktopFixture : public ::testing::Test {
protected:
    DesktopFixture() {
        SecretBackend::setShared(&secrets);
        Random::seed(11);
        UserDefaults::shared().set(SettingKeys::voice.name, false);
        UserDefaults::shared().set(SettingKeys::desktopPet.name, false);  // each test shows the pet itself
        pet().setVisible(false);
        pet().clearHistory();
        // The scenes outlive the tests; keep their behaviour director from starting walks of its own.
        UserDefaults::shared().set(SettingKeys::behaviorMode.name, "rest");
    }
    ~DesktopFixture() override {
        pet().setVisible(false);
        store.reset();
        settle();
        OrvikSprites::switchPersona("orvik");
        SecretBackend::setShared(nullptr);
        Random::reset();
    }

    static DesktopPetController& pet() { return DesktopPetController::shared(); }

    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    PetStore& makeStore() {
        store = std::make_unique<PetStore>();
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
    std::unique_ptr<PetStore> store;
};

}  // namespace orvik::test
