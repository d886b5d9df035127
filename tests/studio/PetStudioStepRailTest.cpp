/*
 * Checks what colour the steps of the rail show when the current step changes: a hidden rail
 * switches at once, a shown one fades from the old step to the new. A tint is one pixel from a
 * grab of the step's child widget. It is compared with the tint read before any setCurrent() call,
 * so no colour value is written here.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QVariantAnimation>

#include "platform/Appearance.h"
#include "studio/PetStudioStepRail.h"

using namespace orvik;

namespace {

// The capsule's tint just inside its left end, level with the middle of the step.
QColor capsuleTint(PetStudioStepRail& rail, PetStudioStep step) {
    auto* item = rail.findChild<QWidget*>(QStringLiteral("step-%1").arg(int(step)));
    if (item == nullptr) {
        ADD_FAILURE() << "no item for step " << int(step);
        return {};
    }
    const QImage image = item->grab().toImage();
    // pixelColor() counts device pixels, so the 3 is scaled and the height is not: at a ratio of 2
    // the pixel read is at x = 6.
    return image.pixelColor(3 * image.devicePixelRatio(), image.height() / 2);
}

TEST(PetStudioStepRail, ACapsuleFadesOverToTheNewStepWhileShownAndMovesAtOnceWhileHidden) {
    PetStudioStepRail rail;
    rail.setPalette(AppearancePalette::forAppearance(Appearance::dark));
    rail.resize(520, 40);
    const QColor plain = capsuleTint(rail, PetStudioStep::chat);

    rail.setCurrent(PetStudioStep::chat);  // hidden: no animation
    EXPECT_NE(capsuleTint(rail, PetStudioStep::chat), plain);
    EXPECT_EQ(capsuleTint(rail, PetStudioStep::photo), plain);

    rail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rail));
    rail.setCurrent(PetStudioStep::confirm);
    EXPECT_EQ(rail.state(PetStudioStep::confirm), PetStudioStepRail::State::current);
    EXPECT_NE(capsuleTint(rail, PetStudioStep::chat), plain) << "the old capsule fades, it does not vanish";
    // The fades run to their end at once instead of in real time.
    const auto fades = rail.findChildren<QVariantAnimation*>();
    ASSERT_FALSE(fades.isEmpty());
    for (QVariantAnimation* fade : fades) {
        fade->setCurrentTime(fade->duration());
    }
    EXPECT_EQ(capsuleTint(rail, PetStudioStep::chat), plain);
    EXPECT_NE(capsuleTint(rail, PetStudioStep::confirm), plain);
}

}  // namespace
