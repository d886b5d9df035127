#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include "platform/SecretBackend.h"
#include "settings/SettingsWindowController.h"
#include "support/FakeClock.h"
#include "support/StoreHarness.h"
#include "support/TempHome.h"

using namespace orvik;

TEST(SettingsWindowController, OneWindowBroughtBackUntilItIsClosed) {
    test::TempHome home;
    test::FakeClock clock;
    MemorySecretBackend secrets;
    SecretBackend::setShared(&secrets);
    test::StoreHarness harness;
    {
        const auto store = harness.make(nullptr);
        SettingsWindowController settings;
        EXPECT_EQ(settings.window(), nullptr);
        settings.show(*store);
        QWidget* first = settings.window();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->windowTitle(), "Orvik 设置");
        EXPECT_EQ(first->size(), QSize(760, 540));
        EXPECT_EQ(first->minimumSize(), QSize(680, 440));

        settings.show(*store);
        EXPECT_EQ(settings.window(), first);  // brought to the front, not built again

        first->close();
        EXPECT_EQ(settings.window(), nullptr);
        settings.show(*store);
        ASSERT_NE(settings.window(), nullptr);
        EXPECT_TRUE(settings.window()->isVisible());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SecretBackend::setShared(nullptr);
}
