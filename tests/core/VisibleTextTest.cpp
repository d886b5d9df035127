/*
 * Checks that VisibleText::of turns control, direction, zero-width and lone surrogate characters
 * into visible marks, and leaves ordinary text alone. A table runs through both line-break modes
 * without a limit; then one text is cut at several limits.
 */
#include <gtest/gtest.h>

#include "core/VisibleText.h"

using namespace orvik;

TEST(VisibleText, NothingInTheTextCanHideWhatFollows) {
    const struct {
        QString in;
        QString kept;     // line breaks marked and kept
        QString oneLine;  // line breaks only marked
    } cases[] = {
        {"ls -la", "ls -la", "ls -la"},
        {"a\nb", "a⏎\nb", "a⏎b"},
        {"a\r\nb", "a<U+000D>⏎\nb", "a<U+000D>⏎b"},
        {QString("a\tb") + QChar(0x1B) + "[31m", "a⇥b<U+001B>[31m", "a⇥b<U+001B>[31m"},
        {QString("x") + QChar(0x7F) + QChar(0x85) + QChar(0), "x<U+007F><U+0085><U+0000>",
         "x<U+007F><U+0085><U+0000>"},
        {QString("rm ") + QChar(0x202E) + "txt.sh", "rm <U+202E>txt.sh", "rm <U+202E>txt.sh"},
        {QString("a") + QChar(0x200B) + "b" + QChar(0x2028), "a<U+200B>b<U+2028>", "a<U+200B>b<U+2028>"},
        {QString("x") + QChar(0xD800) + "y", "x<U+D800>y", "x<U+D800>y"},  // a lone surrogate
        {"中文 🫧", "中文 🫧", "中文 🫧"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VisibleText::of(c.in).text, c.kept) << c.in.toStdString();
        // The -1 sets no limit, so the whole text comes back with its breaks only marked.
        EXPECT_EQ(VisibleText::of(c.in, -1, false).text, c.oneLine) << c.in.toStdString();
        EXPECT_FALSE(VisibleText::of(c.in).cut);
    }
}

TEST(VisibleText, ALimitCountsCharactersOfTheSourceAndSaysItCut) {
    // Four characters but seven UTF-16 units, each bubble being a surrogate pair: a limit of 2
    // must keep two whole bubbles.
    const QString text = "🫧🫧\n🫧";
    EXPECT_EQ(VisibleText::of(text, 2).text, "🫧🫧");
    EXPECT_TRUE(VisibleText::of(text, 2).cut);
    // The break uses up one of the three, though it comes out as mark plus newline.
    EXPECT_EQ(VisibleText::of(text, 3).text, "🫧🫧⏎\n");
    EXPECT_EQ(VisibleText::of(text, 4).text, "🫧🫧⏎\n🫧");
    EXPECT_FALSE(VisibleText::of(text, 4).cut);
    EXPECT_EQ(VisibleText::of(text, 0).text, "");
    EXPECT_TRUE(VisibleText::of(text, 0).cut);
    // Nothing was left out, so even limit 0 reports no cut.
    EXPECT_FALSE(VisibleText::of("", 0).cut);
}
