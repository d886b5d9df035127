#include "DesktopFixture.h"
#include "desktop/DesktopPetView.h"
#include "pet/PetScene.h"
#include "sprite/SpriteNode.h"
#include "sprite/SpriteView.h"
#include "support/ScopedEnv.h"
#include "support/TextMoves.h"

using namespace orvik;

namespace {

class PetPicture : public test::DesktopFixture {
protected:
    DesktopPetView* view() const { return pet().panel()->findChild<DesktopPetView*>(); }
};

}  // namespace

TEST_F(PetPicture, BubbleFollowsTheReplyAsPlainText) {
    PetStore& s = showPet();
    EXPECT_TRUE(view()->bubble()->isHidden());

    s.companion().setReply("<b>代码跑通啦～</b>");
    EXPECT_FALSE(view()->bubble()->isHidden());
    EXPECT_EQ(view()->bubble()->layoutLines(230), QStringList{"<b>代码跑通啦～</b>"});
    // The bubble sits right above the pet and never over it.
    const QRect bubble = view()->bubble()->geometry();
    const QRect sprite = view()->spriteView()->geometry();
    EXPECT_LE(bubble.bottom(), sprite.top());
    EXPECT_LE(bubble.width(), 230 + 4);

    s.companion().setReply("   ");  // blanks still show a bubble
    EXPECT_FALSE(view()->bubble()->isHidden());
    s.companion().setReply("");
    clock.advance(std::chrono::milliseconds(208));  // the first frame after the 0.2 s fade
    EXPECT_TRUE(view()->bubble()->isHidden());
}

TEST_F(PetPicture, BubbleFadesInAndOutOverAFifthOfASecond) {
    using namespace std::chrono_literals;
    PetStore& s = showPet();
    SpeechBubbleView* bubble = view()->bubble();
    s.companion().setReply("你好");
    EXPECT_FALSE(bubble->isHidden());
    EXPECT_EQ(bubble->reveal(), 0);
    clock.advance(96ms);
    EXPECT_GT(bubble->reveal(), 0.3);
    EXPECT_LT(bubble->reveal(), 0.7);
    clock.advance(112ms);
    EXPECT_EQ(bubble->reveal(), 1);

    // Cleared: the last line stays while it fades, then the bubble goes.
    s.companion().setReply("");
    EXPECT_FALSE(bubble->isHidden());
    EXPECT_EQ(bubble->text(), "你好");
    clock.advance(96ms);
    EXPECT_GT(bubble->reveal(), 0.3);
    EXPECT_LT(bubble->reveal(), 0.7);
    clock.advance(112ms);
    EXPECT_TRUE(bubble->isHidden());
    EXPECT_EQ(bubble->text(), "");

    // A new line while the last one goes brings the bubble back from where it was.
    s.companion().setReply("一");
    clock.advance(208ms);
    s.companion().setReply("");
    clock.advance(48ms);
    const double halfGone = bubble->reveal();
    EXPECT_LT(halfGone, 1);
    s.companion().setReply("二");
    EXPECT_EQ(bubble->text(), "二");
    clock.advance(16ms);
    EXPECT_GT(bubble->reveal(), halfGone);
    clock.advance(200ms);
    EXPECT_EQ(bubble->reveal(), 1);
    EXPECT_FALSE(bubble->isHidden());
}

TEST_F(PetPicture, LongRepliesStopAtSixLinesWithAnEllipsis) {
    PetStore& s = showPet();
    s.companion().setReply(QString("喵").repeated(400));
    const QStringList lines = view()->bubble()->layoutLines(230);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    EXPECT_FALSE(lines.first().endsWith(QChar(0x2026)));

    s.companion().setReply("a\nb\nc\nd\ne\nf\ng");
    const QStringList broken = view()->bubble()->layoutLines(230);
    ASSERT_EQ(broken.size(), 6);
    EXPECT_EQ(broken.first(), "a");
    EXPECT_TRUE(broken.last().startsWith("f"));
    EXPECT_TRUE(broken.last().endsWith(QChar(0x2026)));
}

// A reply streams in a few characters at a time. The bubble lays out at most its cap of the text, and once
// its six lines are full, more text at the end costs no layout at all: the work per token does not grow with
// the reply.
TEST_F(PetPicture, AStreamedReplyCostsTheBubbleNoMoreLayoutOnceItIsFull) {
    PetStore& s = showPet();
    SpeechBubbleView* bubble = view()->bubble();
    QString reply;
    const auto stream = [&](int tokens) {
        for (int i = 0; i < tokens; ++i) {
            reply += QStringLiteral("喵呜 ");
            s.companion().setReply(reply);
        }
    };
    stream(200);
    const QStringList full = bubble->layoutLines(SpeechBubbleView::kMaxWidth);
    ASSERT_EQ(full.size(), SpeechBubbleView::kMaxLines);
    const qint64 laidOut = bubble->laidOutCharacters();
    stream(1800);
    EXPECT_EQ(bubble->laidOutCharacters(), laidOut) << "no layout once the six lines are full";
    EXPECT_EQ(bubble->layoutLines(SpeechBubbleView::kMaxWidth), full);

    // A whole long reply at once, and one of characters without width that six lines never fill: each is laid
    // out up to the cap only, and the cut is marked.
    for (const QString& text : {QString("a").repeated(1 << 20), QString(QChar(0x200B)).repeated(1 << 20)}) {
        const qint64 before = bubble->laidOutCharacters();
        s.companion().setReply(text);
        const QStringList lines = bubble->layoutLines(SpeechBubbleView::kMaxWidth);
        EXPECT_LE(bubble->laidOutCharacters() - before, SpeechBubbleView::kMaxLaidOutChars);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_LE(lines.size(), SpeechBubbleView::kMaxLines);
        EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
        EXPECT_LE(bubble->width(), int(SpeechBubbleView::kMaxWidth) + 4);
    }
}

// The bubble keeps no more of a streamed reply than it lays out, so the store adds each piece to the reply
// in place instead of copying a reply the bubble holds too.
TEST_F(PetPicture, TheBubbleLeavesAStreamedReplyToGrowInPlace) {
    PetStore& s = showPet();
    test::TextMoves moves;
    QString expected;
    for (int i = 0; i < 3000; ++i) {
        const QString piece = i % 2 == 0 ? QStringLiteral("喵呜") : QStringLiteral(" ok ");
        expected += piece;
        s.addReplyPiece(QUuid(), piece);
        moves.see(s.companion().reply());
    }
    EXPECT_EQ(s.companion().reply(), expected);
    EXPECT_LT(moves.count(), 3000 / 20) << "the reply copied whole for pieces";
    SpeechBubbleView fresh;
    fresh.setText(expected);
    EXPECT_EQ(view()->bubble()->layoutLines(SpeechBubbleView::kMaxWidth),
              fresh.layoutLines(SpeechBubbleView::kMaxWidth));
}

TEST_F(PetPicture, FontScaleOpacityAndPetSquare) {
    {
        test::ScopedEnv scale("ORVIK_FONTSCALE", "1.4");
        EXPECT_DOUBLE_EQ(SpeechBubbleView::fontPixelSize(), 12 * 1.4);
    }
    const std::pair<double, double> alphas[] = {{0.05, 0.15}, {1.3, 1.0}, {0.5, 0.5}};
    for (const auto& [opacity, alpha] : alphas) {
        EXPECT_DOUBLE_EQ(DesktopPetView::petAlpha(opacity), alpha) << opacity;
    }

    PetStore& s = showPet();
    s.setPetOpacity(0.4);
    EXPECT_DOUBLE_EQ(pet().scene()->pet()->alpha(), 0.4);
    s.setPetScale(2.4);
    EXPECT_EQ(pet().panel()->size(), QSize(512, 610));
    // A 480-point square standing 8 points above the bottom edge.
    EXPECT_EQ(view()->spriteView()->geometry(), QRect(16, 610 - 8 - 480, 480, 480));
}

TEST_F(PetPicture, RepaintsOnlyWhenThePictureChanges) {
    showPet();
    view()->frame();
    const int before = view()->repaints();
    // The clock stands still: the scene does not move, so there is nothing new to paint.
    view()->frame();
    view()->frame();
    EXPECT_EQ(view()->repaints(), before);

    pet().scene()->pet()->setAlpha(0.5);
    view()->frame();
    EXPECT_EQ(view()->repaints(), before + 1);
    pet().scene()->pet()->setPosition(pet().scene()->pet()->position() + QPointF(0.01, 0));
    view()->frame();
    EXPECT_EQ(view()->repaints(), before + 1);  // far less than a pixel
    pet().scene()->pet()->setPosition(pet().scene()->pet()->position() + QPointF(3, 0));
    view()->frame();
    EXPECT_EQ(view()->repaints(), before + 2);
}

// A new picture is on the screen when its tick ends, painted once: it waits for no second pass of the event
// loop.
TEST_F(PetPicture, ANewPictureIsPaintedWithinItsTick) {
    struct PaintCounter : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
        int paints = 0;
    } counter;
    showPet();
    view()->spriteView()->viewport()->installEventFilter(&counter);
    pet().scene()->pet()->setAlpha(0.5);
    view()->frame();
    EXPECT_EQ(counter.paints, 1);
    settle();
    EXPECT_EQ(counter.paints, 1) << "the same picture again";
}

// A pet that only stands in its loop wakes once per frame of the loop (its slow life motion moving along),
// and every frame is shown; anything quicker brings back the quick rate until it is over.
TEST_F(PetPicture, AStandingPetTicksAtItsLoopsFrameRate) {
    showPet();
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(view()->frameInterval(), std::chrono::milliseconds(63)) << "16 frames a second";
    const int before = view()->repaints();
    clock.advance(std::chrono::seconds(2));
    EXPECT_GE(view()->repaints() - before, 31) << "each of the loop's frames is shown";
    EXPECT_LE(view()->repaints() - before, 33) << "and nothing between them";

    ASSERT_TRUE(pet().react(PetActionKind{"greet"}));
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(view()->frameInterval(), std::chrono::milliseconds(33));
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(view()->frameInterval(), std::chrono::milliseconds(63));
}

// The desktop scene is driven only while the pet is out: while its window is hidden (switched off, or taken
// away by the desktop) its actions stand still and nothing ticks for it; shown again, it moves on from where
// it stood.
TEST_F(PetPicture, TheSceneMovesOnlyWhileThePetIsShown) {
    showPet();
    const auto scene = pet().scene();
    const double start = scene->currentTime();
    clock.advance(std::chrono::seconds(1));
    EXPECT_NEAR(scene->currentTime() - start, 1.0, 0.05);

    pet().panel()->hide();
    const double hidden = scene->currentTime();
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(scene->currentTime(), hidden);

    pet().panel()->show();
    clock.advance(std::chrono::seconds(1));
    EXPECT_NEAR(scene->currentTime() - hidden, 1.0, 0.05) << "the hidden time is not made up";

    pet().setVisible(false);
    settle();
    const double off = scene->currentTime();
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(scene->currentTime(), off);
}
