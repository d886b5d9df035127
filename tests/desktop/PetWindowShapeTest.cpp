#include <QExposeEvent>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPointer>
#include <QStringList>
#include <QWindow>
#include <chrono>
#include <functional>
#include <vector>

#include "DesktopFixture.h"
#include "desktop/DesktopPetView.h"
#include "desktop/PetInteractionView.h"
#include "desktop/PetWindowShape.h"
#include "pet/PetScene.h"
#include "platform/WindowShape.h"
#include "sprite/SpriteNode.h"
#include "sprite/SpriteView.h"

using namespace orvik;

namespace {

// Stands in for the window system: says whether translucency is blended and keeps the last shapes asked for.
class RecordingShape final : public WindowShape {
public:
    explicit RecordingShape(bool blends) : blends_(blends) { setShared(this); }
    ~RecordingShape() override { setShared(nullptr); }
    bool blendsTranslucency(QWindow&) override { return blends_; }
    bool setShape(QWindow&, const std::optional<QRegion>& v, const QRegion& i) override {
        ++calls;
        visible = v;
        input = i;
        requests << QStringLiteral("shape");
        return accepts;
    }
    bool drawPicture(QWindow&, const QImage& picture, QPoint at, int firstRow, int rows) override {
        if (!takesPictures) {
            return false;
        }
        requests << QStringLiteral("picture");
        pictures.push_back(Drawn{picture, at, firstRow, rows});
        return true;
    }
    void beginBatch() override { requests << QStringLiteral("begin"); }
    void endBatch() override { requests << QStringLiteral("end"); }
    void watchCompositing(QObject* context, std::function<void()> changed) override {
        watchers.push_back(Watcher{context, std::move(changed)});
    }
    // A compositing manager starts (true) or stops (false): the watchers hear of it as from the window
    // system, later, on the main thread.
    void switchCompositing(bool blends) {
        blends_ = blends;
        for (const Watcher& w : watchers) {
            if (w.context) {
                QMetaObject::invokeMethod(w.context.data(), w.changed, Qt::QueuedConnection);
            }
        }
    }
    bool accepts = true;  // false: like a window system that cannot shape windows
    bool takesPictures = false;
    int calls = 0;
    std::optional<QRegion> visible;
    QRegion input;
    struct Drawn {
        QImage picture;
        QPoint at;
        int firstRow;
        int rows;
    };
    std::vector<Drawn> pictures;
    QStringList requests;  // in the order they went out
    struct Watcher {
        QPointer<QObject> context;
        std::function<void()> changed;
    };
    std::vector<Watcher> watchers;

private:
    bool blends_;
};

// Counts the paint events a widget gets and keeps what they asked to paint.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
    int paints = 0;
    QRegion painted;
};

class PetShape : public test::DesktopFixture {
protected:
    SpriteView* spriteView() const { return pet().panel()->findChild<SpriteView*>(); }
    PetWindowShape* windowShape() const { return pet().panel()->findChild<PetWindowShape*>(); }
    // Moves the pet's time on until its view keeps a picture with other pixels than `picture`.
    QImage nextPicture(const QImage& picture) {
        for (int i = 0; i < 40 && spriteView()->picture() == picture; ++i) {
            clock.advance(std::chrono::milliseconds(20));
            settle();
        }
        return spriteView()->picture();
    }
    // Every pixel in and round the pet's picture: the input shape takes the pixels within reach (left, right,
    // up or down) of one with alpha of 17 or more, the visible shape those with 140 or more.
    static void expectShapeOf(const QImage& picture, QPoint offset, const QRegion& input,
                              const std::optional<QRegion>& visible) {
        const int reach = PetWindowShape::kInputReach;
        const auto alphaAt = [&](QPoint p) {
            return picture.rect().contains(p) ? qAlpha(picture.pixel(p)) : 0;
        };
        int wrong = 0;
        for (int y = -reach - 1; y <= picture.height() + reach; ++y) {
            for (int x = -reach - 1; x <= picture.width() + reach; ++x) {
                const QPoint p(x, y);
                bool near = false;
                for (const QPoint d : {QPoint(0, 0), QPoint(reach, 0), QPoint(-reach, 0), QPoint(0, reach),
                                       QPoint(0, -reach)}) {
                    near = near || alphaAt(p + d) >= PetWindowShape::kInputAlpha;
                }
                wrong += input.contains(p + offset) != near;
                if (visible) {
                    wrong += visible->contains(p + offset) != (alphaAt(p) >= PetWindowShape::kVisibleAlpha);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels where the shape differs from the picture";
    }
    // The pet's picture in the panel's coordinates.
    QRect spriteRect() const {
        const auto* view = pet().panel()->findChild<SpriteView*>();
        return QRect(view->mapTo(pet().panel(), QPoint(0, 0)), view->size());
    }
    // A point of the pet's body: the middle of the picture's lower half, where both built-in pets are drawn.
    QPoint onThePet() const { return spriteRect().center() + QPoint(0, spriteRect().height() / 8); }
    // Beside the pet at the same height, inside the panel.
    QPoint besideThePet() const { return QPoint(spriteRect().left() + 3, onThePet().y()); }
};

}  // namespace

TEST_F(PetShape, WithoutACompositorTheWindowIsCutToThePetAndItsBubble) {
    RecordingShape shape(/*blends=*/false);
    PetStore& s = showPet();
    ASSERT_GT(shape.calls, 0);
    ASSERT_TRUE(shape.visible.has_value()) << "nothing blends: the window must be cut";
    EXPECT_TRUE(shape.visible->contains(onThePet()));
    EXPECT_FALSE(shape.visible->contains(besideThePet()));
    EXPECT_FALSE(shape.visible->contains(QPoint(1, 1))) << "the panel's corner shows the desktop";
    EXPECT_TRUE(shape.input.contains(onThePet()));
    EXPECT_FALSE(shape.input.contains(besideThePet())) << "a click beside the pet goes to the desktop";

    // A line in the bubble: its card is drawn too, and takes the pointer as the pet does.
    s.say(QStringLiteral("你好"));
    settle();
    const auto* bubble = pet().panel()->findChild<SpeechBubbleView*>();
    ASSERT_TRUE(bubble && bubble->isVisible());
    const QPoint card = bubble->mapTo(pet().panel(), bubble->rect().center());
    EXPECT_TRUE(shape.visible->contains(card));
    EXPECT_TRUE(shape.input.contains(card));
}

// The card's outline is kept between pictures, and made anew where the bubble goes: a bigger pet widens the
// panel and the bubble moves with its middle.
TEST_F(PetShape, WithoutACompositorTheCardFollowsTheBubble) {
    RecordingShape shape(/*blends=*/false);
    PetStore& s = showPet();
    s.say(QStringLiteral("你好"));
    settle();
    const auto* bubble = pet().panel()->findChild<SpeechBubbleView*>();
    ASSERT_TRUE(bubble && bubble->isVisible() && shape.visible);
    const QRect before(bubble->mapTo(pet().panel(), QPoint(0, 0)), bubble->size());
    const QPoint leftOfCard = QPoint(before.left() + 16, before.center().y());
    ASSERT_TRUE(shape.visible->contains(leftOfCard));

    s.setPetScale(2.0);
    settle();
    const QRect after(bubble->mapTo(pet().panel(), QPoint(0, 0)), bubble->size());
    ASSERT_GT(after.left(), leftOfCard.x()) << "the bubble moved right";
    EXPECT_FALSE(shape.visible->contains(leftOfCard)) << "where the card was shows the desktop again";
    EXPECT_TRUE(shape.visible->contains(QPoint(after.right() - 16, after.center().y())));
}

// While the bubble shows, its card takes the pointer as the pet does (a click, drag, right press or scroll
// on it reaches the pet's view), with a compositor or without; beside the card and the pet, and once the
// bubble has gone, the pointer reaches what lies below.
TEST_F(PetShape, TheBubblesCardTakesThePointerWhileItShows) {
    for (const bool blends : {true, false}) {
        SCOPED_TRACE(blends ? "with a compositor" : "without one");
        RecordingShape shape(blends);
        PetStore& s = showPet();
        const auto* bubble = pet().panel()->findChild<SpeechBubbleView*>();
        ASSERT_TRUE(bubble);
        for (const QString& line :
             {QStringLiteral("你好"),
              QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"
                             "一二三四五六七八九十一二三四五六七八九十")}) {
            SCOPED_TRACE(line.toStdString());
            s.say(line);
            clock.advance(std::chrono::milliseconds(500));
            settle();
            ASSERT_TRUE(bubble->isVisible());
            const QRect place(bubble->mapTo(pet().panel(), QPoint(0, 0)), bubble->size());
            // The card's middle, the ends of its middle row and the middle of its top and bottom rows (the
            // shadow's margin of 2 left out); 20 points above it, the desktop.
            for (const QPoint on :
                 {place.center(), QPoint(place.left() + 3, place.center().y()),
                  QPoint(place.right() - 3, place.center().y()), QPoint(place.center().x(), place.top() + 3),
                  QPoint(place.center().x(), place.bottom() - 3)}) {
                EXPECT_TRUE(shape.input.contains(on)) << on.x() << "," << on.y();
            }
            ASSERT_GE(place.top(), 20) << "no room above the card";
            EXPECT_FALSE(shape.input.contains(QPoint(place.center().x(), place.top() - 20)));
            EXPECT_FALSE(shape.input.contains(besideThePet()));
        }
        const QPoint card = bubble->mapTo(pet().panel(), bubble->rect().center());
        s.say(QString());
        clock.advance(std::chrono::milliseconds(500));
        settle();
        ASSERT_FALSE(bubble->isVisible());
        EXPECT_FALSE(shape.input.contains(card)) << "the bubble has gone: the desktop takes the click";
        EXPECT_TRUE(shape.input.contains(onThePet()));
        pet().setVisible(false);
        settle();
    }
}

// Desktops switch compositing on and off at run time: the window follows while it shows, without being hidden
// or made anew, cut to the pet where nothing blends it and whole where a compositor does.
TEST_F(PetShape, TheShapeFollowsACompositorThatStartsAndStopsWhileThePetShows) {
    RecordingShape shape(/*blends=*/false);
    showPet();
    QWidget* panel = pet().panel();
    const QWindow* window = panel->windowHandle();
    ASSERT_TRUE(shape.visible.has_value());
    // The clock stands still: the pet shows no new frame, and every paint is one the switch asked for.
    for (const bool blends : {true, false, true}) {
        SCOPED_TRACE(blends ? "a compositor started" : "the compositor stopped");
        PaintRecorder recorder(panel);
        shape.switchCompositing(blends);
        settle();
        EXPECT_EQ(windowShape()->blends(), blends);
        EXPECT_EQ(recorder.paints, 1) << "the window is painted afresh once";
        EXPECT_EQ(recorder.painted, QRegion(panel->rect())) << "all of it";
        if (blends) {
            EXPECT_FALSE(shape.visible.has_value()) << "the whole window shows, blended";
        } else {
            ASSERT_TRUE(shape.visible.has_value()) << "nothing blends: the window must be cut";
            EXPECT_TRUE(shape.visible->contains(onThePet()));
            EXPECT_FALSE(shape.visible->contains(QPoint(1, 1))) << "the panel's corner shows the desktop";
        }
        EXPECT_TRUE(shape.input.contains(onThePet()));
        EXPECT_FALSE(shape.input.contains(besideThePet()));
        EXPECT_EQ(pet().panel(), panel);
        EXPECT_EQ(panel->windowHandle(), window);
        EXPECT_TRUE(panel->isVisible());
    }

    // While the pet is hidden (its window gone) nothing is shaped; its next showing asks afresh.
    pet().setVisible(false);
    settle();
    const int calls = shape.calls;
    shape.switchCompositing(false);
    settle();
    EXPECT_EQ(shape.calls, calls);
    pet().show();
    settle();
    ASSERT_TRUE(shape.visible.has_value());
    EXPECT_TRUE(shape.visible->contains(onThePet()));
}

TEST_F(PetShape, WithACompositorOnlyTheInputFollowsThePet) {
    RecordingShape shape(/*blends=*/true);
    showPet();
    ASSERT_GT(shape.calls, 0);
    EXPECT_FALSE(shape.visible.has_value()) << "the whole window shows, blended";
    EXPECT_TRUE(shape.input.contains(onThePet()));
    EXPECT_FALSE(shape.input.contains(besideThePet()));

    // The shape follows the picture: a bigger pet takes clicks further out.
    const QRegion before = shape.input;
    store->setPetScale(2.0);
    settle();
    EXPECT_NE(shape.input, before);
    EXPECT_TRUE(shape.input.contains(onThePet()));
}

TEST_F(PetShape, WhereWindowsCannotBeShapedThePictureIsNotMeasuredAgain) {
    RecordingShape shape(/*blends=*/true);
    shape.accepts = false;
    showPet();
    EXPECT_EQ(shape.calls, 1);
    store->setPetScale(2.0);
    store->say(QStringLiteral("你好"));
    settle();
    EXPECT_EQ(shape.calls, 1);

    // Shown again: asked once more, as the session may have changed.
    pet().setVisible(false);
    settle();
    pet().show();
    settle();
    EXPECT_EQ(shape.calls, 2);
}

// The shape is read from the very picture the pet's view shows, and follows it from frame to frame.
TEST_F(PetShape, TheShapeIsThePictureOnShowAndFollowsEveryNewFrame) {
    RecordingShape shape(/*blends=*/false);
    showPet();
    const QPoint offset = spriteView()->viewport()->mapTo(pet().panel(), QPoint(0, 0));
    const QImage first = spriteView()->picture();
    ASSERT_FALSE(first.isNull());
    ASSERT_EQ(first.size(), spriteView()->viewport()->size());
    expectShapeOf(first, offset, shape.input, shape.visible);

    const QImage second = nextPicture(first);
    ASSERT_NE(second, first) << "the pet's frames move on";
    expectShapeOf(second, offset, shape.input, shape.visible);

    // A frame opaque to its very edges, tilted: the shape reaches as far as the picture does.
    QImage square(64, 64, QImage::Format_ARGB32);
    square.fill(Qt::red);
    const auto scene = pet().scene();
    scene->pet()->removeAction(QStringLiteral("loop"));
    scene->pet()->setTexture(SpriteTexture::fromImage(square));
    scene->lifeNode()->removeAllActions();
    scene->lifeNode()->setZRotation(0.4);
    const QImage third = nextPicture(second);
    ASSERT_EQ(qAlpha(third.pixel(third.rect().center())), 255);
    expectShapeOf(third, offset, shape.input, shape.visible);
}

TEST_F(PetShape, AnUnchangedPictureIsNotMeasuredAgain) {
    RecordingShape shape(/*blends=*/false);
    PetStore& s = showPet();
    const auto scene = pet().scene();
    for (SceneNode* node : {static_cast<SceneNode*>(scene.get()), scene->lifeNode().get(),
                            scene->breathNode().get(), static_cast<SceneNode*>(scene->pet().get())}) {
        node->removeAllActions();  // the pet holds still
    }
    clock.advance(std::chrono::milliseconds(100));
    settle();
    const int measured = windowShape()->measured();
    ASSERT_GT(measured, 0);

    // Repaints of the same picture and a bubble that comes and goes: the pet is not measured again, while
    // the visible shape still follows the bubble.
    spriteView()->viewport()->update();
    settle();
    s.say(QStringLiteral("你好"));
    clock.advance(std::chrono::milliseconds(300));
    settle();
    const auto* bubble = pet().panel()->findChild<SpeechBubbleView*>();
    ASSERT_TRUE(shape.visible && bubble->isVisible());
    EXPECT_TRUE(shape.visible->contains(bubble->mapTo(pet().panel(), bubble->rect().center())));
    s.say(QString());
    clock.advance(std::chrono::milliseconds(300));
    settle();
    EXPECT_EQ(windowShape()->measured(), measured);

    // Another frame is a new picture, measured once.
    const QImage before = spriteView()->picture();
    scene->pet()->setTexture(scene->frames(QStringLiteral("greet")).last());
    clock.advance(std::chrono::milliseconds(100));
    settle();
    ASSERT_NE(spriteView()->picture(), before);
    EXPECT_EQ(windowShape()->measured(), measured + 1);
}

// Where the window system takes pictures, each new one goes straight to the window, right behind the shape
// it makes, with every row that shows (a pixel of any alpha where a compositor blends, one of the visible
// shape's where nothing does), instead of a repaint through the window's buffer. That buffer is brought up to
// date before the window shows it again.
TEST_F(PetShape, NewPicturesGoStraightToTheWindowBehindTheirShape) {
    for (const bool blends : {true, false}) {
        SCOPED_TRACE(blends ? "with a compositor" : "without one");
        RecordingShape shape(blends);
        shape.takesPictures = true;
        showPet();
        PaintRecorder counter(spriteView()->viewport());
        const QPoint offset = spriteView()->viewport()->mapTo(pet().panel(), QPoint(0, 0));
        const QImage first = spriteView()->picture();
        shape.requests.clear();
        const QImage second = nextPicture(first);
        ASSERT_NE(second, first);
        ASSERT_FALSE(shape.pictures.empty());
        const RecordingShape::Drawn& drawn = shape.pictures.back();
        EXPECT_EQ(drawn.picture.cacheKey(), second.cacheKey());
        EXPECT_EQ(drawn.at, offset);
        const int floor = blends ? 1 : PetWindowShape::kVisibleAlpha;
        int missed = 0;
        for (int y = 0; y < second.height(); ++y) {
            for (int x = 0; x < second.width(); ++x) {
                missed += qAlpha(second.pixel(x, y)) >= floor &&
                          (y < drawn.firstRow || y >= drawn.firstRow + drawn.rows);
            }
        }
        EXPECT_EQ(missed, 0) << "pixels that show in rows not drawn";
        EXPECT_EQ(counter.paints, 0) << "no repaint through the window's buffer";
        const QStringList last = shape.requests.mid(shape.requests.lastIndexOf(QStringLiteral("begin")));
        EXPECT_EQ(last.join(QLatin1Char(' ')), QStringLiteral("begin shape picture end"));

        // The window shows its buffer again: the pet's part of it is painted first.
        ASSERT_FALSE(windowShape()->behindInBuffer().isEmpty());
        QWindow* window = pet().panel()->windowHandle();
        QExposeEvent expose{QRegion(QRect(QPoint(0, 0), window->size()))};
        QCoreApplication::sendEvent(window, &expose);
        EXPECT_GT(counter.paints, 0);
        EXPECT_TRUE(windowShape()->behindInBuffer().isEmpty());
        pet().setVisible(false);
        settle();
    }
}

// A long line in a panel too short for it: the bubble reaches down over the top of the pet's view. Pictures
// sent to the window leave those rows alone (they would cover the card there); the toolkit paints them, so
// that every changed pixel that shows still reaches the window one way or the other.
TEST_F(PetShape, ABubbleOverTheTopOfThePetKeepsItsRows) {
    for (const bool blends : {true, false}) {
        SCOPED_TRACE(blends ? "with a compositor" : "without one");
        RecordingShape shape(blends);
        shape.takesPictures = true;
        PetStore& s = showPet();
        s.say(QStringLiteral(
            "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"
            "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"));
        QWidget* panel = pet().panel();
        panel->resize(panel->width(), panel->height() - 160);
        settle();
        const auto* bubble = panel->findChild<SpeechBubbleView*>();
        QWidget* viewport = spriteView()->viewport();
        ASSERT_TRUE(bubble && bubble->isVisible());
        const int under = viewport->mapFrom(panel, bubble->mapTo(panel, QPoint(0, bubble->height()))).y();
        ASSERT_GT(under, 0) << "the bubble does not reach the pet";
        ASSERT_LT(under, viewport->height());

        // The bubble has come in: it no longer repaints what lies under it.
        clock.advance(std::chrono::milliseconds(500));
        settle();
        ASSERT_TRUE(bubble->isVisible());
        PaintRecorder recorder(viewport);
        const QImage first = spriteView()->picture();
        shape.pictures.clear();
        const QImage second = nextPicture(first);
        ASSERT_NE(second, first);
        ASSERT_FALSE(shape.pictures.empty());
        const RecordingShape::Drawn& drawn = shape.pictures.back();
        const QPoint offset = viewport->mapTo(panel, QPoint(0, 0));
        EXPECT_EQ(drawn.at, offset + QPoint(0, under)) << "a picture sent over the bubble";
        ASSERT_EQ(drawn.picture.size(), QSize(second.width(), second.height() - under));
        EXPECT_EQ(drawn.picture, second.copy(0, under, second.width(), second.height() - under));
        // A pixel shows from the least alpha a compositor blends, else from the visible shape's.
        const int floor = blends ? 1 : PetWindowShape::kVisibleAlpha;
        int changedUnder = 0;
        int lost = 0;
        for (int y = 0; y < second.height(); ++y) {
            for (int x = 0; x < second.width(); ++x) {
                if (first.pixel(x, y) == second.pixel(x, y) || qAlpha(second.pixel(x, y)) < floor) {
                    continue;
                }
                changedUnder += y < under;
                const int row = y - under;
                lost += !recorder.painted.contains(QPoint(x, y)) &&
                        (row < drawn.firstRow || row >= drawn.firstRow + drawn.rows);
            }
        }
        ASSERT_GT(changedUnder, 0) << "nothing of the pet that shows changed under the bubble";
        EXPECT_EQ(lost, 0) << "changed pixels neither sent nor painted";
        pet().setVisible(false);
        settle();
    }
}

// Every alpha on both sides of each floor, in every column of a run of 64 pixels and of the short run after
// it: a pixel is in the mask exactly when its alpha reaches the floor.
TEST(PetShapeMask, APixelCountsExactlyFromItsFloor) {
    const std::array<int, 10> alphas{0, 1, 16, 17, 18, 139, 140, 141, 254, 255};
    QImage picture(71, 4, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const int alpha = alphas[size_t(x * 3 + y) % alphas.size()];
            // Black pixels too: nothing but their alpha is above zero.
            const int level = y % 2 == 0 ? 0 : 250;
            picture.setPixel(x, y, qPremultiply(qRgba(level, level / 2, level / 6, alpha)));
        }
    }
    for (const int floor : {1, PetWindowShape::kInputAlpha, PetWindowShape::kVisibleAlpha, 255, 256}) {
        const QRegion mask = PetWindowShape::opaquePixels(picture, floor);
        int wrong = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                wrong += mask.contains(QPoint(x, y)) != (qAlpha(picture.pixel(x, y)) >= floor);
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels on the wrong side of alpha " << floor;
    }
}
