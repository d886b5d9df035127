#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QThreadPool>

#include "panel/PersonaAvatar.h"
#include "support/Await.h"
#include "support/FakeClock.h"
#include "support/PeakMemory.h"
#include "support/Photos.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

OrvikPersona persona(qint64 tier, const QString& name, std::optional<QString> avatar = std::nullopt) {
    return OrvikPersona{"p", name, tier, "", std::move(avatar)};
}

}  // namespace

TEST(PersonaAvatar, ChoosesPictureMascotOrDisc) {
    test::TempHome home;
    const QString picture = home.file("avatar.png");
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QString notAnImage = home.write("broken.png", "not a picture");

    using Look = PersonaAvatar::Look;
    struct Case {
        OrvikPersona persona;
        Look look;
        const char* disc;
    };
    const Case cases[] = {
        {persona(1, "小蓬"), Look::mascot, "小"},
        {persona(1, "小蓬", picture), Look::picture, "小"},  // a picture wins over the mascot
        {persona(1, "小蓬", notAnImage), Look::mascot, "小"},
        {persona(2, "咪咪", home.file("missing.png")), Look::disc, "咪"},
        {persona(2, "咪咪", home.path()), Look::disc, "咪"},  // a folder is no picture
        {persona(3, "星野"), Look::disc, "✨"},
        {persona(2, "👩‍💻 dev"), Look::disc, "👩‍💻"},  // one user-perceived character
        {persona(2, ""), Look::disc, ""},
    };
    PersonaAvatar avatar;
    for (const Case& c : cases) {
        avatar.setPersona(c.persona);
        ASSERT_TRUE(test::spinUntil([&] { return !avatar.isReading(); }, std::chrono::seconds(90)));
        EXPECT_EQ(avatar.look(), c.look) << c.persona.name.toStdString();
        EXPECT_EQ(PersonaAvatar::discText(c.persona), QString::fromUtf8(c.disc))
            << c.persona.name.toStdString();
    }
}

TEST(PersonaAvatar, LargePicturesAreDecodedSmall) {
    test::TempHome home;
    QImage image(2000, 1000, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(home.file("big.png")));
    const auto loaded = PersonaAvatar::loadPicture(home.file("big.png"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), QSize(480, 240));
}

// The avatar's path is the settings' to say and its file anyone's to write: a picture whose decoding would
// take gigabytes is read apart, by the picture reader under its limits, and the panel meanwhile shows the
// stand-in, then keeps it. A picture read meanwhile for an earlier persona is not shown for a later one.
TEST(PersonaAvatar, ThePictureIsReadApartAndAHostileOneLeavesTheStandIn) {
    test::TempHome home;
    // A progressive JPEG of a few KB that declares 16384 × 16384.
    const QString hostile =
        home.write("avatar.png", test::progressiveJpeg(test::noisePhoto({64, 64}), {16384, 16384}));
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(home.file("good.png")));
    PersonaAvatar avatar;
    const test::PeakMemory peak;
    avatar.setPersona(persona(2, "咪咪", hostile));
    EXPECT_TRUE(avatar.isReading());
    EXPECT_EQ(avatar.look(), PersonaAvatar::Look::disc);
    ASSERT_TRUE(test::spinUntil([&] { return !avatar.isReading(); }, std::chrono::seconds(90)));
    EXPECT_EQ(avatar.look(), PersonaAvatar::Look::disc);
    if (peak.ok()) {
        EXPECT_LT(peak.grownBytes(), 64 << 20);
    }

    // A read for an earlier persona ends after a later one has its own picture.
    avatar.setPersona(persona(2, "咪咪", home.file("good.png")));
    avatar.setPersona(persona(2, "咪咪"));
    ASSERT_TRUE(test::spinUntil([&] { return !avatar.isReading(); }, std::chrono::seconds(90)));
    QThreadPool::globalInstance()->waitForDone();
    test::settle();
    EXPECT_EQ(avatar.look(), PersonaAvatar::Look::disc);
}

TEST(PersonaAvatar, FrameTimerRunsOnlyWhileShown) {
    test::TempHome home;
    test::FakeClock clock;
    PersonaAvatar avatar;
    avatar.setPersona(persona(1, "小蓬"));
    EXPECT_FALSE(avatar.isTicking());
    EXPECT_EQ(clock.activeTimers(), 0);
    avatar.show();
    EXPECT_TRUE(avatar.isTicking());
    EXPECT_EQ(clock.activeTimers(), 1);
    avatar.hide();
    EXPECT_FALSE(avatar.isTicking());
    EXPECT_EQ(clock.activeTimers(), 0);
}
