/*
 * Draws a SegmentedPicker in the dark and the light palette and compares pixels of its segments
 * with the theme colour.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>

#include "ColorDistance.h"
#include "core/OrvikTheme.h"
#include "platform/Appearance.h"
#include "settings/SegmentedPicker.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

// The fill of a segment as drawn: a pixel inside its frame, clear of its text.
QColor fillOf(const QImage& picture, const QPushButton* segment) {
    // geometry() is relative to the segment's parent, so the picture has to be of the picker
    // itself and not of the window.
    const QRect box = segment->geometry();
    return picture.pixelColor(box.left() + 4, box.center().y());
}

}  // namespace

TEST(SegmentedPicker, TheChosenSegmentIsFilledWithTheThemeColourInBothAppearances) {
    test::TempHome home;
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        QWidget window;
        // The palette is set on the window, and the picker inherits it as a child.
        window.setPalette(AppearancePalette::forAppearance(appearance));
        auto* picker = new SegmentedPicker({"通义", "豆包", "克隆", "系统"}, &window);
        picker->setCurrent(1);
        window.resize(400, 40);
        picker->setGeometry(0, 0, 400, 28);
        const QImage picture = picker->grab().toImage();
        const QColor theme = OrvikTheme::current().color().resolve(appearance);
        const QColor chosen = fillOf(picture, picker->segment(1));
        // The distance is the largest channel difference: (10, 100, 200) against (12, 95, 200)
        // gives 5 and passes. The other segments must differ by at least 60.
        EXPECT_LE(test::colorDistance(chosen, theme), 8)
            << chosen.name().toStdString() << " vs " << theme.name().toStdString();
        for (const int other : {0, 2, 3}) {
            EXPECT_GE(test::colorDistance(fillOf(picture, picker->segment(other)), chosen), 60) << other;
        }
    }
}
