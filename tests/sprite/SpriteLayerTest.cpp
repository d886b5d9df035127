/*
 * Tests the sprite layer from its actions up to the view on screen. Action tests put a node in a
 * scene and advance the scene by hand, so values at a given moment can be worked out exactly.
 * Scene tests render to an image and look at pixels, covering direction, depth, filtering and the
 * shortcuts taken for scaled or partly clear frames. View tests use a fake clock to check when a
 * view advances its scene, and whether a kept picture matches a fresh drawing.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <functional>

#include "sprite/LabelNode.h"
#include "sprite/SpriteAction.h"
#include "sprite/SpriteNode.h"
#include "sprite/SpriteScene.h"
#include "sprite/SpriteView.h"
#include "support/FakeClock.h"

using namespace orvik;

namespace {

// The small default size suits tests that care about which texture is shown and not about its
// area.
SpriteTexturePtr solid(QColor color, QSize size = {4, 4}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return SpriteTexture::fromImage(image);
}

// A 2 x 2 image: red top-left, green top-right, blue bottom-left, white bottom-right.
SpriteTexturePtr quadrants() {
    // QImage counts rows from the top, so y = 0 is the upper row here, whereas the scene and the
    // unit rectangles of sub-textures count from the bottom.
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(1, 0, Qt::green);
    image.setPixelColor(0, 1, Qt::blue);
    image.setPixelColor(1, 1, Qt::white);
    return SpriteTexture::fromImage(image);
}

// Advances in frames of `step` seconds until `total` has passed, as a view would.
void run(SpriteScene& scene, double total, double step = 1.0 / 60) {
    // The last frame is cut to what is left, so a total of 0.01 s gives one frame of 0.01 and not
    // of 1/60. The small margin stops the loop when the summed steps fall short of the total by
    // rounding alone, which would otherwise add a meaningless extra frame.
    for (double t = 0; t < total - 1e-12; t += step) {
        scene.advance(std::min(step, total - t));
    }
}

}  // namespace

TEST(SpriteActions, TimedActionsReachTheirValuesWithEasing) {
    struct Case {
        const char* name;
        SpriteAction action;
        std::function<double(const SceneNode&)> read;
        double atHalf;
        double atEnd;
    };
    const double quarter = M_PI / 2;
    // The node starts at (10, 10) with scale 1 and alpha 1. Easing in has covered 0.5 x 0.5 = 0.25
    // of the way at half time, so a move from 10 to 30 stands at 15. Easing out has covered 0.75
    // and stands at 25. Easing at both ends is halfway, like a linear move. For scaleTo the two
    // axes are added: 2 + 2 = 4 at half time and 3 + 3 = 6 at the end.
    const std::vector<Case> cases = {
        {"moveBy linear", SpriteAction::moveBy({10, -4}, 1.0), [](auto& n) { return n.position().x(); }, 15,
         20},
        {"moveBy y", SpriteAction::moveBy({10, -4}, 1.0), [](auto& n) { return n.position().y(); }, 8, 6},
        {"moveTo ease in", SpriteAction::moveTo({30, 10}, 1.0).withTiming(TimingMode::easeIn),
         [](auto& n) { return n.position().x(); }, 15, 30},
        {"moveTo ease out", SpriteAction::moveTo({30, 10}, 1.0).withTiming(TimingMode::easeOut),
         [](auto& n) { return n.position().x(); }, 25, 30},
        {"rotateBy ease in-out", SpriteAction::rotateBy(quarter, 1.0).withTiming(TimingMode::easeInEaseOut),
         [](auto& n) { return n.zRotation(); }, quarter / 2, quarter},
        {"scaleTo", SpriteAction::scaleTo(3, 1.0), [](auto& n) { return n.xScale() + n.yScale(); }, 4, 6},
        {"scaleYTo leaves x", SpriteAction::scaleYTo(0.5, 1.0), [](auto& n) { return n.xScale(); }, 1, 1},
        {"scaleYTo", SpriteAction::scaleYTo(0.5, 1.0), [](auto& n) { return n.yScale(); }, 0.75, 0.5},
        {"fadeOut", SpriteAction::fadeOut(1.0), [](auto& n) { return n.alpha(); }, 0.5, 0},
        {"fadeAlphaTo", SpriteAction::fadeAlphaTo(0.2, 1.0), [](auto& n) { return n.alpha(); }, 0.6, 0.2},
    };
    for (const auto& c : cases) {
        SpriteScene scene({100, 100});
        auto node = std::make_shared<SceneNode>();
        node->setPosition({10, 10});
        scene.addChild(node);
        node->run(c.action);
        run(scene, 0.5);
        EXPECT_NEAR(c.read(*node), c.atHalf, 1e-6) << c.name;
        // This brings the time to 1.1 s, past the duration of 1 s. The value must stop exactly at
        // its end without overshooting, and the finished action must be gone.
        run(scene, 0.6);
        EXPECT_NEAR(c.read(*node), c.atEnd, 1e-6) << c.name;
        EXPECT_FALSE(node->hasActions()) << c.name;
    }
}

TEST(SpriteActions, ConcurrentMoveByActionsAddUp) {
    SpriteScene scene({100, 100});
    auto node = std::make_shared<SceneNode>();
    scene.addChild(node);
    node->run(SpriteAction::moveBy({0, 4}, 1.0).withTiming(TimingMode::easeOut), "a");
    node->run(SpriteAction::moveBy({0, 6}, 0.5), "b");
    run(scene, 2.0);
    // The moves add 4 and 6 to reach 10, although they overlap and have different lengths and
    // easing. This works only if a move adds its share for the frame. If it set a position
    // computed from its own start, one move would wipe out the other.
    EXPECT_NEAR(node->position().y(), 10, 1e-9);
}

TEST(SpriteActions, RotateToTakesTheShortestArcOnlyWhenAsked) {
    SpriteScene scene({100, 100});
    auto shortNode = std::make_shared<SceneNode>();
    auto longNode = std::make_shared<SceneNode>();
    scene.addChild(shortNode);
    scene.addChild(longNode);
    for (auto& n : {shortNode, longNode}) {
        n->setZRotation(0.1);
    }
    // The target lies 0.1 short of a full turn and the nodes start at 0.1. The short way is a turn
    // of -0.2, through 0 at half time, and ends at -0.1, which is the same direction as the target
    // but not the same number. The long way passes (0.1 + 2π - 0.1) / 2 = π.
    const double target = 2 * M_PI - 0.1;
    shortNode->run(SpriteAction::rotateTo(target, 1.0, true));
    longNode->run(SpriteAction::rotateTo(target, 1.0, false));
    run(scene, 0.5);
    EXPECT_NEAR(shortNode->zRotation(), 0.0, 1e-9);
    EXPECT_NEAR(longNode->zRotation(), M_PI, 1e-9);
    run(scene, 0.5);
    EXPECT_NEAR(shortNode->zRotation(), -0.1, 1e-9);
    EXPECT_NEAR(longNode->zRotation(), target, 1e-9);
}

TEST(SpriteActions, SequenceCarriesLeftoverTimeIntoTheNextStep) {
    SpriteScene scene({100, 100});
    auto node = std::make_shared<SceneNode>();
    scene.addChild(node);
    std::vector<double> firedAt;
    node->run(SpriteAction::sequence({SpriteAction::wait(0.5),
                                      SpriteAction::run([&] { firedAt.push_back(scene.currentTime()); }),
                                      SpriteAction::moveBy({10, 0}, 1.0)}));
    scene.advance(0.3);
    EXPECT_TRUE(firedAt.empty());
    // The clock stands at 0.6 and the wait took 0.5, so the move has run for 0.1 of its 1 s and
    // covered 10 x 0.1 = 1. If leftover time were dropped, sequences would fall behind a little at
    // every step.
    scene.advance(0.3);  // 0.1 past the wait: the move has had 0.1 s already
    ASSERT_EQ(firedAt.size(), 1u);
    EXPECT_NEAR(node->position().x(), 1.0, 1e-9);
    scene.advance(5.0);  // one long step finishes everything
    EXPECT_NEAR(node->position().x(), 10.0, 1e-9);
    EXPECT_EQ(firedAt.size(), 1u);
    EXPECT_FALSE(node->hasActions());
}

TEST(SpriteActions, FrameAnimationShowsEachTextureForItsTime) {
    SpriteScene scene({100, 100});
    const QList<SpriteTexturePtr> frames = {solid(Qt::red), solid(Qt::green), solid(Qt::blue)};
    auto sprite = std::make_shared<SpriteNode>(solid(Qt::black));
    scene.addChild(sprite);
    sprite->run(SpriteAction::repeatForever(SpriteAction::animate(frames, 1.0 / 24)), "loop");
    struct Step {
        double advance;
        int frame;
    };
    // Frame i shows from i/24 s on; the loop wraps after 3/24 s. Long steps land where short ones would.
    for (const Step s : {Step{0.0, 0}, Step{1.0 / 48, 0}, Step{1.0 / 48, 1}, Step{1.0 / 24, 2},
                         Step{1.0 / 24, 0}, Step{10.0 / 24, 1}}) {
        // The step of 0 already puts the first frame in place of the black texture. The final step
        // of 10/24 brings the time to 13/24, and 13 mod 3 = 1, so the second frame shows after
        // several loops in one jump.
        scene.advance(s.advance);
        EXPECT_EQ(sprite->texture(), frames[s.frame]) << "at " << scene.currentTime();
    }
    EXPECT_TRUE(sprite->hasAction("loop"));
    EXPECT_EQ(sprite->size(), QSizeF(4, 4)) << "frames never resize the sprite";

    // A one-shot leaves its last frame shown.
    sprite->run(SpriteAction::animate(frames, 0.1), "loop");
    run(scene, 1.0);
    EXPECT_EQ(sprite->texture(), frames.last());
    EXPECT_FALSE(sprite->hasAction("loop"));
}

TEST(SpriteActions, KeysReplaceAndCancel) {
    SpriteScene scene({100, 100});
    auto node = std::make_shared<SceneNode>();
    scene.addChild(node);
    int first = 0;
    int second = 0;
    node->run(SpriteAction::sequence({SpriteAction::wait(1), SpriteAction::run([&] { ++first; })}), "k");
    // The same key drops the first sequence before a frame has passed, so its callback must never
    // run. The action under "other" is not affected.
    node->run(SpriteAction::sequence({SpriteAction::wait(1), SpriteAction::run([&] { ++second; })}), "k");
    node->run(SpriteAction::moveBy({5, 0}, 1), "other");
    EXPECT_TRUE(node->hasAction("k"));
    run(scene, 0.5);
    node->removeAction("other");
    run(scene, 1.0);
    EXPECT_EQ(first, 0) << "replaced before it ran out";
    EXPECT_EQ(second, 1);
    // The move was cancelled after 0.5 s of its 1 s, so half of the 5 points remain. Cancelling
    // neither jumps to the end nor goes back to the start.
    EXPECT_NEAR(node->position().x(), 2.5, 1e-9) << "cancelled where it stood";
    EXPECT_FALSE(node->hasAction("k"));
    node->removeAction("missing");  // nothing to cancel is no error
}

TEST(SpriteActions, ACallbackThatReplacesItsOwnKeyStopsTheRest) {
    SpriteScene scene({100, 100});
    auto node = std::make_shared<SceneNode>();
    scene.addChild(node);
    int after = 0;
    bool replacementRan = false;
    // The callback replaces the very sequence that is running it. The step after it must not run,
    // and the scene has to cope with an action being removed while it is being advanced.
    node->run(SpriteAction::sequence({
                  SpriteAction::wait(0.1),
                  SpriteAction::run(
                      [&] { node->run(SpriteAction::run([&] { replacementRan = true; }), "oneshot"); }),
                  SpriteAction::run([&] { ++after; }),
              }),
              "oneshot");
    // The wait takes 0.1 s of this frame and leaves time over, so `after` would be counted if the
    // old sequence went on. The replacement is instant but still pending afterwards, which shows
    // that it starts with the next advance. A step of zero seconds is enough for that.
    scene.advance(0.2);
    EXPECT_EQ(after, 0);
    EXPECT_TRUE(node->hasAction("oneshot")) << "the replacement is in place";
    scene.advance(0.0);
    EXPECT_TRUE(replacementRan);
    EXPECT_FALSE(node->hasAction("oneshot"));
}

TEST(SpriteActions, GroupsRepeatsAndRemovalFromTheTree) {
    SpriteScene scene({100, 100});
    auto node = std::make_shared<SceneNode>();
    scene.addChild(node);
    int ticks = 0;
    // The group lasts as long as its longest member. Move and scale take 0.9 s, and the fades with
    // the wait take 0.15 + 0.4 + 0.35 = 0.9 s as well. The repeat then ticks at 1.0, 1.1 and 1.2
    // s, and removal follows directly.
    node->run(SpriteAction::sequence({
        SpriteAction::group({SpriteAction::moveBy({0, 60}, 0.9), SpriteAction::scaleTo(1.3, 0.9),
                             SpriteAction::sequence({SpriteAction::fadeIn(0.15), SpriteAction::wait(0.4),
                                                     SpriteAction::fadeOut(0.35)})}),
        SpriteAction::repeat(
            SpriteAction::sequence({SpriteAction::wait(0.1), SpriteAction::run([&] { ++ticks; })}), 3),
        SpriteAction::removeFromParent(),
    }));
    // No frame has passed yet, so the fade in starts from this value and not from the full opacity
    // the node had when the action was given to it.
    node->setAlpha(0);
    run(scene, 0.5);
    // At 0.5 s the fade in is long finished and the wait lasts until 0.55 s, so the node is fully
    // opaque.
    EXPECT_NEAR(node->alpha(), 1.0, 1e-9);
    run(scene, 0.45);
    EXPECT_NEAR(node->alpha(), 0.0, 1e-9);
    EXPECT_NEAR(node->position().y(), 60, 1e-9);
    EXPECT_NEAR(node->xScale(), 1.3, 1e-9);
    // At 0.95 s the group is over and the first tick is still to come, so the node must not have
    // left the tree yet.
    EXPECT_EQ(node->parent(), &scene);
    run(scene, 0.35);
    EXPECT_EQ(ticks, 3);
    // The scene has let go of the node, and the test's own shared pointer keeps it alive for these
    // checks. Another second must bring no further tick.
    EXPECT_EQ(node->parent(), nullptr);
    EXPECT_TRUE(scene.children().empty());
    run(scene, 1.0);
    EXPECT_EQ(ticks, 3);
}

TEST(SpriteActions, RepeatForeverOfAnInstantActionRunsOncePerFrame) {
    SpriteScene scene({100, 100});
    int calls = 0;
    // The repeated action takes no time, so a loop that ran until the frame's time was used up
    // would never end. One round per advance is the rule that prevents it. The action runs on the
    // scene itself, which is a node too.
    scene.run(SpriteAction::repeatForever(SpriteAction::run([&] { ++calls; })));
    scene.advance(1.0);
    scene.advance(1.0);
    EXPECT_EQ(calls, 2);
}

TEST(SpriteScene, DrawsYUpWithCounterClockwiseAngles) {
    auto scene = std::make_shared<SpriteScene>(QSizeF(20, 20));
    // With its anchor at the lower left corner, the 4 x 4 square covers 2 to 6 on both axes. In
    // the 20 pixel image that is rows 14 to 17, counted from the top.
    auto corner = std::make_shared<SpriteNode>(solid(Qt::red));
    corner->setAnchorPoint({0, 0});
    corner->setPosition({2, 2});
    scene->addChild(corner);
    // A bar 8 long pointing right from the centre, turned a quarter counter-clockwise: it points up.
    auto bar = std::make_shared<SpriteNode>(solid(Qt::green, {8, 2}));
    bar->setAnchorPoint({0, 0.5});
    bar->setPosition({10, 10});
    // The bar turns about its anchor, the middle of its left end, and then covers x 9 to 11 and y
    // 10 to 18. Pixel (10, 5) lies inside it. Pixel (15, 10) would be covered without the turn,
    // and (10, 15) with a turn the wrong way.
    bar->setZRotation(M_PI / 2);
    scene->addChild(bar);

    const QImage image = scene->render({20, 20});
    EXPECT_EQ(image.pixelColor(3, 16), QColor(Qt::red)) << "bottom-left in scene is bottom-left on screen";
    EXPECT_EQ(image.pixelColor(3, 3).alpha(), 0);
    EXPECT_EQ(image.pixelColor(10, 5), QColor(Qt::green)) << "the bar points up";
    EXPECT_EQ(image.pixelColor(15, 10).alpha(), 0);
    EXPECT_EQ(image.pixelColor(10, 15).alpha(), 0);
}

// A texture is premultiplied for the painter, converted in its own pixels where it has them alone; an image
// the caller keeps stays as it was.
TEST(SpriteScene, ATextureIsPremultipliedAndLeavesTheCallersImageAlone) {
    QImage kept(4, 4, QImage::Format_ARGB32);
    kept.fill(qRgba(200, 100, 50, 128));
    // `kept` still refers to the same pixels, so the conversion must work on a copy. Writing in
    // place would change the caller's picture.
    const auto shared = SpriteTexture::fromImage(kept);
    QImage decoded(4, 4, QImage::Format_ARGB32);
    decoded.fill(qRgba(200, 100, 50, 128));
    // Moving the image in leaves the texture as the sole owner of the pixels, which is when they
    // can be converted where they are. The result has to equal that of the shared image.
    const auto alone = SpriteTexture::fromImage(std::move(decoded));
    for (const auto& texture : {shared, alone}) {
        EXPECT_EQ(texture->image().format(), QImage::Format_ARGB32_Premultiplied);
        // With an alpha of 128 the colours are scaled by 128 / 255, so (200, 100, 50) is stored as
        // (100, 50, 25).
        EXPECT_EQ(texture->image().pixel(1, 1), qPremultiply(qRgba(200, 100, 50, 128)));
    }
    EXPECT_EQ(kept.format(), QImage::Format_ARGB32);
    EXPECT_EQ(kept.pixel(1, 1), qRgba(200, 100, 50, 128));
}

TEST(SpriteScene, SubTexturesUseBottomLeftUnitCoordinatesAndNearestFiltering) {
    const auto full = quadrants();
    struct Case {
        QRectF rect;
        QColor color;
    };
    // The rectangles count from the bottom left, so (0, 0) picks blue, although blue is in the
    // second row of the image.
    for (const Case c : {Case{{0, 0, 0.5, 0.5}, Qt::blue}, Case{{0.5, 0.5, 0.5, 0.5}, Qt::green},
                         Case{{0, 0.5, 0.5, 0.5}, Qt::red}, Case{{0.5, 0, 0.5, 0.5}, Qt::white}}) {
        const auto part = full->subTexture(c.rect);
        EXPECT_EQ(part->size(), QSizeF(1, 1));
        EXPECT_EQ(part->toImage().pixelColor(0, 0), c.color) << c.rect.x() << "," << c.rect.y();
    }
    // A sub-texture of a sub-texture is relative to its parent.
    EXPECT_EQ(full->subTexture({0, 0.5, 1, 0.5})->subTexture({0.5, 0, 0.5, 1})->toImage().pixelColor(0, 0),
              QColor(Qt::green));

    auto scene = std::make_shared<SpriteScene>(QSizeF(40, 40));
    auto sprite = std::make_shared<SpriteNode>(full);
    // The filtering belongs to the texture, which the sprite shares, so setting it after the
    // sprite was made still takes effect.
    full->setFiltering(TextureFiltering::nearest);
    sprite->setSize({40, 40});
    sprite->setPosition({20, 20});
    scene->addChild(sprite);
    const QImage image = scene->render({40, 40});
    // Nearest filtering keeps hard edges: every pixel is one of the four colours, also next to the seams.
    for (int y : {0, 18, 19, 20, 21, 39}) {
        for (int x : {0, 19, 20, 39}) {
            const QColor expected = y < 20 ? (x < 20 ? Qt::red : Qt::green) : (x < 20 ? Qt::blue : Qt::white);
            EXPECT_EQ(image.pixelColor(x, y), expected) << x << "," << y;
        }
    }
}

// A frame shown smaller than its pixels is drawn from a copy at its size on the screen, made once per frame
// and size: the picture is the frame drawn straight from its pixels, at every size and for every frame.
TEST(SpriteScene, AFrameShownSmallerIsDrawnFromACopyAtItsSize) {
    // Fine noise: a copy of another size or of another frame would show other pixels almost everywhere.
    const auto noise = [](int seed) {
        QImage image(240, 240, QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // The factors make neighbouring pixels differ strongly, and the seed shifts the
                // red and green pattern, so the two frames cannot be mistaken for each other.
                image.setPixel(x, y,
                               qRgba((x * 7 + y * 13 + seed) % 256, (x * 11 + seed) % 256, y % 256, 255));
            }
        }
        return image;
    };
    // Pixels of `picture` more than a few levels away from `frame` drawn straight at the picture's size.
    const auto stray = [](const QImage& picture, const QImage& frame) {
        QImage straight(picture.size(), QImage::Format_ARGB32_Premultiplied);
        straight.fill(Qt::transparent);
        // The painter is a temporary and ends with this statement, so the drawing is finished
        // before the pixels are read.
        QPainter(&straight).drawImage(QRectF(straight.rect()), frame);
        int off = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb a = picture.pixel(x, y);
                const QRgb b = straight.pixel(x, y);
                // A pixel counts once, by its worst channel. Differences of up to 6 levels are
                // accepted as rounding between the two ways of drawing.
                off += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                 std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))}) > 6;
            }
        }
        return off;
    };
    const QImage first = noise(0);
    const QImage second = noise(97);
    const auto a = SpriteTexture::fromImage(first);
    const auto b = SpriteTexture::fromImage(second);
    a->setFiltering(TextureFiltering::nearest);
    b->setFiltering(TextureFiltering::nearest);
    auto scene = std::make_shared<SpriteScene>(QSizeF(60, 60));
    auto sprite = std::make_shared<SpriteNode>(a);
    // The sprite fills the scene, so the side of the rendered picture is also the size in pixels
    // at which the 240 pixel frame is shown.
    sprite->setSize({60, 60});
    sprite->setPosition({30, 30});
    scene->addChild(sprite);

    struct Step {
        int side;
        SpriteTexturePtr texture;
        int copies;  // made so far
    };
    // Drawing the first frame at 60 again reuses its copy. At 120 it needs a new one, and so does
    // the second frame, while returning to the first at 120 finds its copy still there. Going back
    // to 60 makes a fourth, because the change of size dropped the earlier copies.
    for (const Step& step : {Step{60, a, 1}, Step{60, a, 1}, Step{120, a, 2}, Step{120, b, 3},
                             Step{120, a, 3}, Step{60, a, 4}}) {
        sprite->setTexture(step.texture);
        const QImage picture = scene->render({step.side, step.side});
        // One pixel in a hundred may stray, which is 36 at a side of 60 and 144 at 120. A copy of
        // the wrong frame or size would be far beyond that.
        EXPECT_LE(stray(picture, step.texture == a ? first : second), step.side * step.side / 100)
            << step.side;
        EXPECT_EQ(sprite->framesScaled(), step.copies) << step.side;
    }
    // Shown larger than its pixels or near their size, a frame is drawn from them as it is: its picture is
    // the same to the last pixel.
    sprite->setTexture(b);
    // 480 is twice the frame's own size, and 200 is about 0.83 of it, too close to be worth a
    // copy. No scaling step comes in between, so the pictures are compared exactly and the number
    // of copies stays at 4.
    for (const int side : {480, 200}) {
        const QImage picture = scene->render({side, side});
        QImage straight(picture.size(), QImage::Format_ARGB32_Premultiplied);
        straight.fill(Qt::transparent);
        QPainter(&straight).drawImage(QRectF(straight.rect()), second);
        EXPECT_EQ(picture, straight) << side;
    }
    EXPECT_EQ(sprite->framesScaled(), 4);
}

// Only the part of a frame that holds pixels is drawn, from a copy at the size shown or from the frame's own
// pixels: tilted, at an odd place, smoothed or not, the picture is the one the whole frame gives, soft edges
// included.
TEST(SpriteScene, TheClearRestOfAFrameChangesNothingInItsPicture) {
    // The drawing covers about x 90 to 280 and y 60 to 190 of the 400 x 300 frame and is clear
    // elsewhere. The smooth ellipse supplies soft edges and the faint rectangle sticks out at its
    // side, so cutting the part too tightly would show.
    QImage frame(400, 300, QImage::Format_ARGB32);
    frame.fill(Qt::transparent);
    {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(40, 120, 220, 230));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(90, 60, 170, 130));
        painter.fillRect(QRect(250, 150, 30, 6), QColor(250, 200, 20, 120));
    }
    const auto big = SpriteTexture::fromImage(frame);
    // The whole copy at the size shown, made as the sprite makes its copies.
    QImage copy(100, 75, QImage::Format_ARGB32_Premultiplied);
    copy.fill(Qt::transparent);
    {
        QPainter painter(&copy);
        // Source mode writes the scaled pixels as they are, including their alpha, without
        // blending them over what is already in the copy.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(copy.rect()), big->image(), big->sourcePixelRect());
    }
    // A frame that is drawn whole: two opposite corners hold a pixel of the least alpha.
    const auto drawnWhole = [](const QImage& image) {
        // Two faint corner pixels stretch the part that holds pixels over the whole frame, so
        // nothing can be left out when it is drawn. At an alpha of 1 they hardly change the
        // picture. The marks go on a converted copy, and the image passed in stays as it was.
        QImage marked = image.convertToFormat(QImage::Format_ARGB32);
        marked.setPixel(0, 0, qRgba(0, 0, 0, 1));
        marked.setPixel(marked.width() - 1, marked.height() - 1, qRgba(0, 0, 0, 1));
        return SpriteTexture::fromImage(marked);
    };
    struct Case {
        const char* what;
        SpriteTexturePtr whole;
        QSize pixels;  // of the picture; the frame shows at 100 x 75 points of its 120 x 90
        TextureFiltering filtering;
    };
    // The scene measures 120 x 90 points. At 120 x 90 pixels the sprite covers 100 x 75, a quarter
    // of the frame's size, and is drawn from a copy. At 480 x 360 it covers 400 x 300, the frame's
    // own size, and is drawn from its pixels.
    for (const Case& c :
         {Case{"a copy at the size shown", drawnWhole(copy), {120, 90}, TextureFiltering::linear},
          Case{"its own pixels", drawnWhole(frame), {480, 360}, TextureFiltering::linear},
          Case{"its own pixels, not smoothed", drawnWhole(frame), {480, 360}, TextureFiltering::nearest}}) {
        for (const double angle : {0.0, 0.07, -0.4}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(angle));
            const auto picture = [&](const SpriteTexturePtr& texture) {
                // `big` is used by all three cases, so the filtering has to be set again each
                // time. The new scene and sprite keep copies made for one picture out of the next.
                texture->setFiltering(c.filtering);
                auto scene = std::make_shared<SpriteScene>(QSizeF(120, 90));
                auto sprite = std::make_shared<SpriteNode>(texture);
                sprite->setSize({100, 75});
                // The position is deliberately not whole, so the edges of the drawn part fall
                // between pixels. An error in placing the part would then show up as shifted
                // edges.
                sprite->setPosition({61.3, 44.6});
                sprite->setZRotation(angle);
                scene->addChild(sprite);
                return scene->render(c.pixels);
            };
            const QImage fromPart = picture(big);
            const QImage fromWhole = picture(c.whole);
            // Where the part lies is worked out in other numbers than the whole frame's: a tilted picture may
            // round a steep edge a few levels apart, never more.
            int off = 0;
            int worst = 0;
            for (int y = 0; y < fromPart.height(); ++y) {
                for (int x = 0; x < fromPart.width(); ++x) {
                    const QRgb a = fromPart.pixel(x, y);
                    const QRgb b = fromWhole.pixel(x, y);
                    const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                            std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                    off += d > 1;
                    worst = std::max(worst, d);
                }
            }
            // Two limits work together: no pixel may be far off, and few may be off at all. The
            // second allows half a percent, 54 pixels of a 120 x 90 picture and 864 of a 480 x 360
            // one.
            EXPECT_LE(worst, angle == 0 ? 1 : 16) << "upright, the same picture but for the marked corners";
            EXPECT_LE(off, fromPart.width() * fromPart.height() / 200) << "pixels more than a level apart";
        }
    }
}

TEST(SpriteScene, DepthIsTheSumOfZPositionsAlongThePath) {
    auto scene = std::make_shared<SpriteScene>(QSizeF(10, 10));
    auto holder = std::make_shared<SceneNode>();
    auto low = std::make_shared<SpriteNode>(solid(Qt::red, {10, 10}));
    auto high = std::make_shared<SpriteNode>(solid(Qt::blue, {10, 10}));
    holder->setZPosition(5);
    holder->addChild(low);  // drawn first in tree order, but at depth 5
    scene->addChild(holder);
    high->setZPosition(2);
    scene->addChild(high);
    for (auto& s : {low, high}) {
        s->setPosition({5, 5});
    }
    // The red sprite has a depth of 5 + 0 through its holder and beats the blue one at 2.
    // Comparing the sprites' own values, 0 and 2, would put blue on top.
    EXPECT_EQ(scene->render({10, 10}).pixelColor(5, 5), QColor(Qt::red));
    low->setZPosition(-4);  // 5 - 4 = 1 < 2
    EXPECT_EQ(scene->render({10, 10}).pixelColor(5, 5), QColor(Qt::blue));
    high->setHidden(true);
    EXPECT_EQ(scene->render({10, 10}).pixelColor(5, 5), QColor(Qt::red));
    // The opacity is set on the holder while the red sprite keeps its own full value, so the
    // picture shows 0.5 x 1.
    holder->setAlpha(0.5);
    EXPECT_NEAR(scene->render({10, 10}).pixelColor(5, 5).alphaF(), 0.5, 0.01)
        << "opacity multiplies down the tree";
    holder->removeFromParent();
    EXPECT_EQ(scene->render({10, 10}).pixelColor(5, 5).alpha(), 0) << "a removed branch is no longer drawn";
}

TEST(SpriteScene, RendersAspectFitAndLabels) {
    auto scene = std::make_shared<SpriteScene>(QSizeF(20, 10));
    auto fill = std::make_shared<SpriteNode>(solid(Qt::red, {20, 10}));
    fill->setPosition({10, 5});
    scene->addChild(fill);
    // A 20 x 10 scene in a 40 x 40 picture is scaled by 2 and fills 40 x 20. That leaves bands of
    // 10 clear rows above and below, where rows 5 and 35 are sampled.
    const QImage image = scene->render({40, 40});
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(20, 5).alpha(), 0) << "letterboxed above";
    EXPECT_EQ(image.pixelColor(20, 35).alpha(), 0) << "letterboxed below";

    auto labels = std::make_shared<SpriteScene>(QSizeF(60, 60));
    auto heart = std::make_shared<LabelNode>(QStringLiteral("\u2665"));
    heart->setFontSize(24);
    heart->setFontColor(Qt::blue);
    heart->setVerticalAlignment(LabelNode::VerticalAlignment::center);
    // A height of 45 from the bottom is row 15 from the top. The glyph's exact pixels depend on
    // the installed font, so the test just checks in which half it lies.
    heart->setPosition({30, 45});
    labels->addChild(heart);
    const QImage text = labels->render({60, 60});
    int inTop = 0;
    int inBottom = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (text.pixelColor(x, y).alpha() > 0) {
                (y < 30 ? inTop : inBottom)++;
            }
        }
    }
    EXPECT_GT(inTop, 0) << "y = 45 of 60 is in the upper half";
    EXPECT_EQ(inBottom, 0);
}

TEST(SpriteView, AdvancesOnlyWhileShown) {
    test::FakeClock clock;
    auto scene = std::make_shared<SpriteScene>(QSizeF(50, 50));
    auto node = std::make_shared<SceneNode>();
    scene->addChild(node);
    node->run(SpriteAction::moveBy({10, 0}, 1.0));

    SpriteView view;
    view.resize(50, 50);
    view.presentScene(scene);
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(scene->currentTime(), 0.0) << "a hidden view does not drive its scene";

    view.show();
    clock.advance(std::chrono::milliseconds(496));
    // The 500 ms before show() are not made up for: the scene starts at 0 and has seen 496 ms. The
    // move of 10 points in 1 s therefore stands at 4.96.
    EXPECT_NEAR(scene->currentTime(), 0.496, 1e-9);
    EXPECT_NEAR(node->position().x(), 4.96, 1e-9);

    view.setPaused(true);
    clock.advance(std::chrono::milliseconds(800));
    view.setPaused(false);
    clock.advance(std::chrono::milliseconds(1600));
    // The move has reached its end by now either way, so it is the scene time that shows the pause
    // was skipped: 0.496 + 1.6 = 2.096 s, where counting the pause would give 2.896.
    EXPECT_NEAR(node->position().x(), 10, 1e-9) << "time while paused is not made up";
    EXPECT_NEAR(scene->currentTime(), 0.496 + 1.6, 1e-9);

    view.hide();
    // The time is noted after hiding, so the check shows that later clock ticks no longer reach
    // the scene.
    const double stopped = scene->currentTime();
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(scene->currentTime(), stopped);
}

// A driver that ticks at an animation's frame rate: ticks a few milliseconds early or late still move the
// animation on by exactly one frame each.
TEST(SpriteView, TicksAtTheFrameRateShowEveryFrameOnceDespiteJitter) {
    test::FakeClock clock;
    auto scene = std::make_shared<SpriteScene>(QSizeF(50, 50));
    QList<SpriteTexturePtr> textures;
    for (int i = 0; i < 8; ++i) {
        // The hues differ and each texture is an object of its own, so indexOf() below finds
        // exactly one frame.
        textures << solid(QColor::fromHsv(i * 40, 200, 200));
    }
    auto sprite = std::make_shared<SpriteNode>(textures.first());
    scene->addChild(sprite);
    sprite->run(SpriteAction::repeatForever(SpriteAction::animate(textures, 1.0 / 16)));

    SpriteView view;
    view.presentScene(scene);
    // Pausing stops the view from advancing by itself, so the calls to frame() are the one source
    // of time. The frame clock is then restarted and a first frame is drawn with no time passed,
    // which shows texture 0.
    view.setPaused(true);
    view.restartFrameClock();
    view.frame(1.0 / 16);
    int expected = 0;
    // One step is 62.5 ms and the ticks vary from 58 to 67. Taken as measured, the first tick of
    // 60 ms would still show frame 0, so a tick this close to the step has to count as a whole
    // one.
    for (const int ms : {60, 66, 58, 67, 62, 63, 59, 65, 61, 64}) {
        clock.advance(std::chrono::milliseconds(ms));
        view.frame(1.0 / 16);
        expected = (expected + 1) % 8;
        EXPECT_EQ(textures.indexOf(sprite->texture()), expected) << "after a tick of " << ms << " ms";
    }
    // A tick far off the step is taken as it came.
    clock.advance(std::chrono::milliseconds(125));
    view.frame(1.0 / 16);
    EXPECT_EQ(textures.indexOf(sprite->texture()), (expected + 2) % 8);
}

// A view that keeps its picture shows the same pixels as one that draws its scene on every paint.
TEST(SpriteView, AKeptPictureShowsWhatTheViewDraws) {
    auto scene = std::make_shared<SpriteScene>(QSizeF(60, 40));
    // Clear at the top and on the left: the part of it that shows lies off its middle.
    QImage framed(40, 30, QImage::Format_ARGB32);
    framed.fill(Qt::transparent);
    // The four colours are drawn into the lower right, leaving 12 columns at the left and 9 rows
    // at the top clear. Bounds taken from the visible part must then be off centre, and the tilt
    // below makes them harder to get right.
    QPainter(&framed).drawImage(QRect(12, 9, 28, 21), quadrants()->image());
    auto sprite = std::make_shared<SpriteNode>(SpriteTexture::fromImage(framed));
    sprite->setSize(QSizeF(30, 20));
    sprite->setPosition(QPointF(28, 18));
    sprite->setZRotation(0.3);
    scene->addChild(sprite);
    SpriteView drawing;
    SpriteView keeping;
    // Both views present the same scene, so a difference between their pictures can come only from
    // how they draw it.
    for (SpriteView* view : {&drawing, &keeping}) {
        view->setAllowsTransparency(true);
        view->resize(90, 70);
        view->presentScene(scene);
    }
    keeping.setKeepsPicture(true);
    for (SpriteView* view : {&drawing, &keeping}) {
        view->show();  // sizes and styles settle
    }
    // Waiting events may still change size or style, and a picture taken before that could differ
    // for reasons that have nothing to do with keeping it.
    QCoreApplication::processEvents();
    const QImage drawn = drawing.viewport()->grab().toImage();
    const QImage kept = keeping.viewport()->grab().toImage();
    ASSERT_EQ(kept.size(), drawn.size());
    EXPECT_EQ(kept, drawn);
    EXPECT_EQ(keeping.picture().convertToFormat(drawn.format()), drawn);
    int outside = 0;
    for (int y = 0; y < kept.height(); ++y) {
        for (int x = 0; x < kept.width(); ++x) {
            // The bounds may be larger than the drawing but never smaller, since a visible pixel
            // outside them would be missed by whoever relies on them.
            outside += qAlpha(kept.pixel(x, y)) > 0 && !keeping.pictureBounds().contains(x, y);
        }
    }
    EXPECT_EQ(outside, 0) << "drawn pixels outside the picture's bounds";

    // The kept picture changes only when it is drawn again.
    const qint64 key = keeping.picture().cacheKey();
    sprite->setPosition(QPointF(20, 18));
    scene->syncGraphics();
    // The sprite has moved by 8 points in the scene, yet this view goes on showing the old
    // picture. Whoever changes the scene has to call refreshPicture() for the change to appear.
    EXPECT_EQ(keeping.viewport()->grab().toImage(), kept);
    keeping.refreshPicture();
    EXPECT_NE(keeping.picture().cacheKey(), key);
    // The other view draws the scene anew for its grab, so it supplies the expected picture after
    // the move.
    EXPECT_EQ(keeping.viewport()->grab().toImage(), drawing.viewport()->grab().toImage());
}
