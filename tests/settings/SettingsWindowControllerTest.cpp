#include <gtest/gtest.h>

#include <QWidget>

#include "settings/SettingsWindowController.h"
#include "support/StoreFixture.h"

using namespace orvik;

namespace {
class SettingsWindowControllerTest : public test::StoreFixture {};
}  // namespace

TEST_F(SettingsWindowControllerTest, OneWindowBroughtBackUntilItIsClosed) {
    PetStore& s = makeStore(nullptr);
    SettingsWindowController settings;
    EXPECT_EQ(settings.window(), nullptr);
    settings.show(s);
    QWidget* first = settings.window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Orvik 设置");
    EXPECT_EQ(first->size(), QSize(760, 540));
    EXPECT_EQ(first->minimumSize(), QSize(680, 440));

    settings.show(s);
    EXPECT_EQ(settings.window(), first);  // brought to the front, not built again

    first->close();
    EXPECT_EQ(settings.window(), nullptr);
    settings.show(s);
    ASSERT_NE(settings.window(), nullptr);
    EXPECT_TRUE(settings.window()->isVisible());
}
