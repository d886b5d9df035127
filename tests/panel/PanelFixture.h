#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <memory>

#include "platform/SecretBackend.h"
#include "store/PetStore.h"
#include "support/FakeClock.h"
#include "support/FakeNotifications.h"
#include "support/StoreHarness.h"
#include "support/TempHome.h"

namespace orvik::test {

// A store in a private world (temporary home, hand-driven clock, in-memory keychain, recorded
// notifications) for the panel's views, with no pet on the desktop.
class PanelFixture : public ::testing::Test {
protected:
    PanelFixture() {
        SecretBackend::setShared(&secrets);
        UserDefaults::shared().set("orvik.set.voice", false);
    }
    ~PanelFixture() override {
        store.reset();
        settle();
        SecretBackend::setShared(nullptr);
    }

    PetStore& makeStore() {
        store = harness.make(nullptr);
        settle();
        return *store;
    }

    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // `count` frames of a frame set in the pet's data folder.
    void writeFrames(const QString& petId, const QString& frameSet, int count) {
        const QString dir = home.file(".orvik/pets/" + petId + "/" + frameSet);
        QDir().mkpath(dir);
        for (int i = 0; i < count; ++i) {
            QImage image(16, 16, QImage::Format_ARGB32);
            image.fill(QColor::fromHsv((i * 40) % 360, 200, 220));
            ASSERT_TRUE(image.save(QString("%1/%2.png").arg(dir).arg(i, 3, 10, QLatin1Char('0'))));
        }
    }

    TempHome home;
    FakeClock clock;
    FakeNotifications notifications{true};
    MemorySecretBackend secrets;
    StoreHarness harness;
    std::unique_ptr<PetStore> store;
};

}  // namespace orvik::test
