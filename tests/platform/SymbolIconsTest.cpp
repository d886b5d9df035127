/*
 * Draws each symbol at twice its logical size and inspects the pixels, then checks the requests
 * that yield no picture.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "platform/SymbolIcons.h"

using namespace orvik;

// Every named symbol draws something, in the colour asked for and nothing else.
TEST(SymbolIcons, EverySymbolDrawsInTheGivenColour) {
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(SymbolIcons::names().isEmpty());
    const QColor tint(200, 40, 10);
    for (const QString& name : SymbolIcons::names()) {
        const QPixmap pixmap = SymbolIcons::pixmap(name, tint, 14, 2.0);
        ASSERT_FALSE(pixmap.isNull()) << name.toStdString();
        // 14 logical pixels at a ratio of 2.0 make 28 real ones.
        EXPECT_EQ(pixmap.size(), QSize(28, 28)) << name.toStdString();
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 2.0);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Smoothed edges are partly transparent and their colour may be rounded, so just
                // the fully opaque pixels are compared.
                if (pixel.alpha() == 255) {
                    ++inked;
                    EXPECT_EQ(pixel.rgb(), tint.rgb()) << name.toStdString();
                }
            }
        }
        EXPECT_GT(inked, 20) << name.toStdString();
    }
}

TEST(SymbolIcons, UnknownNamesHaveNoPicture) {
    EXPECT_FALSE(SymbolIcons::resourcePath("star.fill"));
    EXPECT_TRUE(SymbolIcons::pixmap("star.fill", Qt::red, 14).isNull());
    // A size of 0 gives a null pixmap too.
    EXPECT_TRUE(SymbolIcons::pixmap("gearshape", Qt::red, 0).isNull());
}
