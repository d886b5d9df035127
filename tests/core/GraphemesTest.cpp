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

// A character may carry any number of marks, so what is kept is cut again to the units it may store; that cut
// never leaves half of a character outside the BMP (a lone surrogate reads as a broken character, and some
// services refuse it).
TEST(Graphemes, LeftStoredKeepsSurrogatePairsWhole) {
    const QString grin = QStringLiteral("\U0001F600");
    const QString heavy = QStringLiteral("e") + QString(20, QChar(0x0301));  // one character, 21 units
    const struct {
        QString text;
        qsizetype limit;
        qsizetype maxUnits;
        QString kept;
    } cases[] = {
        {"ab" + grin + "c", 10, 3, "ab"},  // the unit cut falls inside the pair
        {"ab" + grin + "c", 10, 4, "ab" + grin},
        {grin + grin, 10, 1, ""},
        {grin + grin, 1, 10, grin},  // within the units: only the character limit
        {heavy + "x", 1, 5, heavy.left(5)},
        {"abc", 10, 0, ""},
        {"abc", 10, -2, ""},
    };
    for (const auto& c : cases) {
        const QString kept = Graphemes::leftStored(c.text, c.limit, c.maxUnits);
        EXPECT_EQ(kept, c.kept) << c.text.toStdString() << " " << c.limit << " " << c.maxUnits;
    }
}
