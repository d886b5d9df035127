#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/OrvikTheme.h"
#include "panel/ChatBubble.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "ui/BubbleText.h"

using namespace orvik;

TEST(ChatBubble, EmptyTextShowsAnEllipsisAndSpacesStay) {
    EXPECT_EQ(ChatBubble::shownText(""), "…");
    EXPECT_EQ(ChatBubble::shownText("  "), "  ");
    EXPECT_EQ(ChatBubble::shownText("<b>hi</b>"), "<b>hi</b>");
}

// A message longer than a bubble lays out shows its start, never half a character, and says it was cut.
TEST(ChatBubble, ALongTextShowsItsStartAndSaysItWasCut) {
    constexpr qsizetype cap = 16384;  // the characters a bubble lays out
    const QString note = QStringLiteral("…\n（这条消息太长，这里只显示前 %1 个字）").arg(cap);
    const QString cjk = QString("写").repeated(cap - 1);
    struct Case {
        const char* what;
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {"as long as the cap", QString("x").repeated(cap), QString("x").repeated(cap)},
        {"one past the cap", QString("x").repeated(cap + 1), QString("x").repeated(cap) + note},
        {"an emoji across the cap", cjk + "😀" + "尾", cjk + note},
        {"a letter and its accent across the cap", cjk + "e\u0301" + "z", cjk + note},
        {"the second of two flags across the cap", QString("写").repeated(cap - 6) + "🇨🇳🇯🇵尾",
         QString("写").repeated(cap - 6) + "🇨🇳" + note},
        {"four megabytes", QString("喵呜 ").repeated(1 << 20),
         QString("喵呜 ").repeated(1 << 20).left(cap) + note},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatBubble::shownText(c.text), c.shown) << c.what;
    }
}

TEST(ChatBubble, SidesWidthsAndWrapping) {
    test::TempHome home;
    const QString longText = QString("这是一段很长的回复，").repeated(12);
    ChatBubble user(ChatMessage::Role::user, "短");
    ChatBubble pet(ChatMessage::Role::pet, longText);
    for (ChatBubble* bubble : {&user, &pet}) {
        bubble->resize(312, bubble->heightForWidth(312));
        bubble->show();
        QCoreApplication::processEvents();
    }
    // The user's hugs the right edge, the pet's the left; the long one wraps at 240 points with padding.
    EXPECT_EQ(user.bodyRect().right() + 1, 312);
    EXPECT_EQ(pet.bodyRect().left(), 0);
    EXPECT_EQ(pet.bodyRect().width(), ChatBubble::kMaxWidth);
    EXPECT_EQ(pet.textView()->geometry(), pet.bodyRect().adjusted(11, 8, -11, -8));
    EXPECT_GT(pet.height(), 4 * user.height());
    // A short one is only as wide as its text and the padding.
    EXPECT_EQ(user.bodyRect().width(), user.textView()->naturalWidth() + 22);
    EXPECT_LT(user.bodyRect().width(), 60);

    // In a narrow column the bubble keeps 36 points from the other edge.
    pet.resize(200, pet.heightForWidth(200));
    EXPECT_EQ(pet.bodyRect().width(), 200 - 36);
}

TEST(ChatBubble, ColoursFollowTheRole) {
    test::TempHome home;
    ChatBubble user(ChatMessage::Role::user, "u");
    ChatBubble pet(ChatMessage::Role::pet, "p");
    for (ChatBubble* bubble : {&user, &pet}) {
        bubble->resize(300, bubble->heightForWidth(300));
    }
    const Appearance appearance = Color::appearanceOf(user.palette());
    const QImage userPicture = user.grab().toImage();
    const QImage petPicture = pet.grab().toImage();
    // The body's fill, next to its rounded corner: the theme colour, and foam at 0.12 over the backdrop.
    const QPoint userFill(user.bodyRect().left() + 3, user.height() / 2);
    EXPECT_EQ(userPicture.pixelColor(userFill * user.devicePixelRatio()).rgb(),
              OrvikTheme::current().color().resolve(appearance).rgb());
    const QColor petFill = petPicture.pixelColor(QPoint(3, pet.height() / 2) * pet.devicePixelRatio());
    const QColor expected =
        PanelStyle::over(PanelStyle::resolve(Color::foam(), pet, 0.12), ChatBubble::backdrop(pet));
    EXPECT_NEAR(petFill.red(), expected.red(), 2);
    EXPECT_NEAR(petFill.green(), expected.green(), 2);
}

TEST(ChatBubble, TextSizeFollowsTheFontScale) {
    test::TempHome home;
    test::ScopedEnv scale("ORVIK_FONTSCALE", "1.4");
    ChatBubble bubble(ChatMessage::Role::pet, "hi");
    EXPECT_EQ(bubble.textView()->textFont().pixelSize(), 18);  // 13 × 1.4 = 18.2
}
