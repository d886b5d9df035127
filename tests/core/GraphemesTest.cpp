#include "core/Graphemes.h"

#include <gtest/gtest.h>

using namespace orvik;

namespace {

// "e" with a combining acute accent: two code units, one character.
const QString eAcute = QStringLiteral("e\u0301");
// A family emoji: three people joined by zero-width joiners, eight code units, one character.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");

}  // namespace

TEST(Graphemes, CountsWhatAReaderSeesAsOneCharacter) {
    const struct {
        QString text;
        qsizetype count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {QStringLiteral("纯黑背景"), 4},
        {eAcute + eAcute, 2},
        {family + "a", 2},
        {QStringLiteral("\U0001F600"), 1},  // one character outside the BMP, two code units
        {"\r\n", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Graphemes::count(c.text), c.count) << c.text.toStdString();
    }
}

TEST(Graphemes, LeftNeverSplitsACharacter) {
    const QString text = eAcute + family + QStringLiteral("界") + eAcute;
    EXPECT_EQ(Graphemes::left(text, 0), "");
    EXPECT_EQ(Graphemes::left(text, -3), "");
    EXPECT_EQ(Graphemes::left(text, 1), eAcute);
    EXPECT_EQ(Graphemes::left(text, 2), eAcute + family);
    EXPECT_EQ(Graphemes::left(text, 3), eAcute + family + QStringLiteral("界"));
    EXPECT_EQ(Graphemes::left(text, 4), text);
    EXPECT_EQ(Graphemes::left(text, 100), text);
    EXPECT_EQ(Graphemes::left("", 5), "");
}
