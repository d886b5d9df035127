#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QStyle>
#include <QStyleFactory>
#include <memory>

#include "platform/Appearance.h"
#include "platform/DesktopColorScheme.h"

using namespace orvik;

namespace {

// The lightest pixel of an image, by HSL lightness.
int lightest(const QImage& image) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            most = std::max(most, image.pixelColor(x, y).lightness());
        }
    }
    return most;
}

}  // namespace

// Fusion etches disabled menu text with the palette's light colour one pixel down and right; on a dark menu a
// light etch reads as a doubled title. Nothing in a dark menu that holds only a disabled title may be lighter
// than the title's own colour.
TEST(AppearancePalette, DisabledMenuTextIsNotDoubled) {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    const QPalette dark = AppearancePalette::dark();
    QMenu menu;
    menu.setStyle(fusion.get());
    menu.setPalette(dark);
    menu.addAction(QStringLiteral("状态 Status"))->setEnabled(false);
    menu.adjustSize();
    const QImage image = menu.grab().toImage();
    ASSERT_FALSE(image.isNull());
    const int title = dark.color(QPalette::Disabled, QPalette::Text).lightness();
    EXPECT_LE(lightest(image), title + 2);
    EXPECT_GE(lightest(image), title - 8) << "the title itself is drawn";
}

// "auto" follows the desktop's light or dark preference while the program runs, the application and a window
// given the "auto" palette alike; with no preference it is the platform's own palette again. A chosen
// appearance stays put.
TEST(AppearancePalette, AutoFollowsTheDesktopLive) {
    DesktopColorScheme desktop{QDBusConnection(QStringLiteral("no bus"))};
    DesktopColorScheme::setShared(&desktop);
    AppearancePalette::apply(std::nullopt);
    QWidget window;
    window.setPalette(AppearancePalette::forAppearance(std::nullopt));
    // Palette changes reach widgets as posted events.
    const auto appColour = [] {
        QCoreApplication::processEvents();
        return QApplication::palette().color(QPalette::Window);
    };
    const auto windowColour = [&window] {
        QCoreApplication::processEvents();
        return window.palette().color(QPalette::Window);
    };
    const QColor platform = appColour();
    const QColor dark = AppearancePalette::dark().color(QPalette::Window);
    const QColor light = AppearancePalette::light().color(QPalette::Window);
    ASSERT_NE(platform, dark);

    desktop.setPreference(Appearance::dark);
    EXPECT_EQ(appColour(), dark);
    EXPECT_EQ(windowColour(), dark);
    desktop.setPreference(Appearance::light);
    EXPECT_EQ(appColour(), light);
    EXPECT_EQ(windowColour(), light);
    desktop.setPreference(std::nullopt);
    EXPECT_EQ(appColour(), platform);
    EXPECT_EQ(windowColour(), platform);

    AppearancePalette::apply(Appearance::dark);
    desktop.setPreference(Appearance::light);
    EXPECT_EQ(appColour(), dark) << "a chosen appearance stays put";

    AppearancePalette::apply(std::nullopt);
    EXPECT_EQ(appColour(), light);
    desktop.setPreference(std::nullopt);
    DesktopColorScheme::setShared(nullptr);
}
