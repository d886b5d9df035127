#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

#include "core/OrvikTheme.h"
#include "panel/ChatBubble.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

using namespace orvik;

TEST(ChatBubble, EmptyTextShowsAnEllipsisAndSpacesStay) {
    EXPECT_EQ(ChatBubble::shownText(""), "…");
    EXPECT_EQ(ChatBubble::shownText("  "), "  ");
    EXPECT_EQ(ChatBubble::shownText("<b>hi</b>"), "<b>hi</b>");
}

TEST(ChatBubble, SidesColoursAndWrapping) {
    test::TempHome home;
    const QString longText = QString("这是一段很长的回复，").repeated(12);
    ChatBubble user(ChatMessage::Role::user, "短");
    ChatBubble pet(ChatMessage::Role::pet, longText);
    for (ChatBubble* bubble : {&user, &pet}) {
        bubble->resize(312, bubble->heightForWidth(312));
        bubble->show();
        QCoreApplication::processEvents();
    }
    const Appearance appearance = Color::appearanceOf(user.palette());
    // Text: plain, selectable; abyss on the user's theme colour, foam on the pet's tint.
    for (ChatBubble* bubble : {&user, &pet}) {
        EXPECT_EQ(bubble->label()->textFormat(), Qt::PlainText);
        EXPECT_TRUE(bubble->label()->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    EXPECT_EQ(user.label()->palette().color(QPalette::WindowText), Color::abyss().resolve(appearance));
    EXPECT_EQ(pet.label()->palette().color(QPalette::WindowText), Color::foam().resolve(appearance));

    // The user's hugs the right edge, the pet's the left; the long one wraps at 240 points with padding.
    const QRect userText(user.label()->mapTo(&user, QPoint(0, 0)), user.label()->size());
    const QRect petText(pet.label()->mapTo(&pet, QPoint(0, 0)), pet.label()->size());
    EXPECT_EQ(userText.right() + 1 + 11, 312);
    EXPECT_EQ(petText.left(), 11);
    EXPECT_EQ(pet.label()->parentWidget()->width(), ChatBubble::kMaxWidth);
    EXPECT_GT(pet.height(), 3 * user.height());
    EXPECT_LT(user.label()->parentWidget()->width(), 60);  // a short one is only as wide as its text
}

TEST(ChatBubble, TextSizeFollowsTheFontScale) {
    test::TempHome home;
    test::ScopedEnv scale("ORVIK_FONTSCALE", "1.4");
    ChatBubble bubble(ChatMessage::Role::pet, "hi");
    EXPECT_EQ(bubble.label()->font().pixelSize(), 18);  // 13 × 1.4 = 18.2
}
