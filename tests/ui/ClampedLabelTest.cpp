/*
 * Checks the cut of a text to a number of lines, first through the static clamp call and then
 * through a live label, whose height and shown text must reflect the same limit. Widths are
 * measured with the application's current font, so the expected line counts do not depend on one
 * machine's fonts. Since both fonts and widgets are used, a QApplication has to exist before these
 * tests run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include "ui/ClampedLabel.h"

using namespace orvik;

namespace {

constexpr QChar kEllipsis(0x2026);

}  // namespace

TEST(ClampedLabel, AtMostSoManyLinesTheLastCutWhenTextIsLeftOut) {
    const QFont font = QApplication::font();
    // Ten letters leave room for about two words, so forty words need some twenty lines, well over
    // both limits of 3 and 10.
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("abcdefghij"));
    const struct {
        QString text;
        int maxLines;
        int lines;
        bool cut;
    } cases[] = {
        {"", 3, 0, false},
        {"short", 3, 1, false},
        {QStringLiteral("word ").repeated(40), 3, 3, true},
        {QStringLiteral("word ").repeated(40), 10, 10, true},
        // A word wider than the label breaks anywhere rather than running out of it.
        {QStringLiteral("x").repeated(200), 2, 2, true},
        // Line feeds break lines; text that ends within the limit is not cut.
        {"one\ntwo", 2, 2, false},
        {"one\ntwo\nthree", 2, 2, true},
    };
    for (const auto& c : cases) {
        const QString shown = ClampedLabel::clamp(c.text, font, width, c.maxLines);
        // Splitting an empty string gives one empty entry, which would count as a line; hence the
        // separate case for zero lines.
        const QStringList lines = shown.isEmpty() ? QStringList() : shown.split('\n');
        EXPECT_EQ(lines.size(), c.lines) << c.text.left(20).toStdString();
        EXPECT_EQ(shown.endsWith(kEllipsis), c.cut) << shown.toStdString();
        for (const QString& line : lines) {
            // The mark counts too: the cut line has to fit with its ellipsis included.
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), width) << line.toStdString();
        }
    }
}

TEST(ClampedLabel, TheLastLineShownIsCutOnItsOwnNeverJoinedToTheNext) {
    const QFont font = QApplication::font();
    // Room for eighty letters: here lines end at line feeds and not by wrapping.
    const int wide = QFontMetrics(font).horizontalAdvance(QStringLiteral("x").repeated(80));
    const int narrow = QFontMetrics(font).horizontalAdvance(QStringLiteral("abcdefghij"));
    const struct {
        QString text;
        int width;
        QString shown;
    } cases[] = {
        {QStringLiteral("性格：温柔\n口头禅：好呀\n爱好：晒太阳\n说话：轻声\n补充：怕黑"), wide,
         QStringLiteral("性格：温柔\n口头禅：好呀\n爱好：晒太阳\n说话：轻声") + kEllipsis},
        {"one\ntwo\nthree\nfour\nfive", wide, QStringLiteral("one\ntwo\nthree\nfour") + kEllipsis},
        {"one\ntwo\nthree\nfour", wide, "one\ntwo\nthree\nfour"},
    };
    for (const auto& c : cases) {
        // With a limit of four, a fifth line puts the mark behind a fourth line that fitted whole;
        // exactly four lines stay unmarked.
        EXPECT_EQ(ClampedLabel::clamp(c.text, font, c.width, 4), c.shown) << c.text.toStdString();
    }
    // A wrapped line that is cut keeps what fits of itself and the mark.
    const QString cut = ClampedLabel::clamp(QStringLiteral("word ").repeated(40), font, narrow, 2);
    const QStringList lines = cut.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("word"))) << cut.toStdString();
    EXPECT_TRUE(lines[1].endsWith(kEllipsis)) << cut.toStdString();
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(lines[1]), narrow);
}

TEST(ClampedLabel, HeightFollowsTheWidthAndTheTextStaysWhole) {
    ClampedLabel label(2);
    label.setFullText(QStringLiteral("一段很长的错误说明，").repeated(10));
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    EXPECT_TRUE(label.hasHeightForWidth());
    const int oneLine = label.heightForWidth(4000);
    const int twoLines = label.heightForWidth(80);
    // Half a line of tolerance either way: if one line is 20 px high, the result must lie between
    // 30 and 50, which two lines meet and one or three do not.
    EXPECT_GT(twoLines, oneLine * 3 / 2);
    EXPECT_LT(twoLines, oneLine * 5 / 2);
    EXPECT_EQ(label.heightForWidth(30), twoLines);  // more lines would be needed; two show
    label.resize(80, label.heightForWidth(80));
    label.show();
    // One line feed means two lines shown. A hidden widget gets its pending resize event when it
    // is shown, so the text is read after show().
    EXPECT_EQ(label.text().count('\n'), 1);
    EXPECT_EQ(label.fullText(), QStringLiteral("一段很长的错误说明，").repeated(10));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}
