#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QTest>
#include <QtConcurrent>
#include <set>

#include "generation/PetImageMaker.h"
#include "generation/Pixels.h"
#include "support/FakeSubjectLift.h"
#include "support/Hang.h"
#include "support/video/FigureClips.h"

using namespace orvik;
using namespace orvik::PetImageMaker;
using namespace orvik::test;

namespace {

constexpr Rgba kWhite{230, 230, 230, 255};

enum class Key { green, luma, hard };

const char* nameOf(Key key) {
    return key == Key::green ? "green" : key == Key::luma ? "luma" : "hard";
}

std::optional<QImage> runKey(Key key, const QImage& image) {
    switch (key) {
        case Key::green:
            return greenScreenTransparent(image, std::nullopt);
        case Key::luma:
            return keyedTransparent(image, std::nullopt);
        case Key::hard:
            return blackBackgroundTransparent(image);
    }
    return std::nullopt;
}

// The pixel (0, 0) of a 10 x 10 frame keyed by `key`; the rest of the frame is a colour every key keeps.
Rgba keyedPixel(Key key, Rgba colour) {
    QImage frame = filled(10, 10, kWhite);
    setPixel(frame, 0, 0, colour);
    const std::optional<QImage> keyed = runKey(key, frame);
    EXPECT_TRUE(keyed.has_value());
    return keyed ? pixelAt(*keyed, 0, 0) : Rgba{-1, -1, -1, -1};
}

// A frame whose two-pixel ring starts with `count` pixels of `colour` (the ring walked row by row) and is
// `rest` elsewhere, inside included.
QImage ringFrame(int width, int height, Rgba colour, int count, Rgba rest) {
    QImage frame = filled(width, height, rest);
    for (int y = 0; y < height && count > 0; ++y) {
        for (int x = 0; x < width && count > 0; ++x) {
            if (y < 2 || y >= height - 2 || x < 2 || x >= width - 2) {
                setPixel(frame, x, y, colour);
                --count;
            }
        }
    }
    return frame;
}

// A cut-out of `width` x `height` with `ring` opaque pixels on its outermost ring and `inside` opaque
// pixels within it, `greenish` of which have the colour `green`; all else is clear.
QImage cutOut(int width, int height, int ring, int inside, int greenish, Rgba green = {20, 120, 40, 255}) {
    QImage image = filled(width, height, kClear);
    for (int x = 0; x < width && ring > 0; ++x, --ring) {
        setPixel(image, x, 0, kGrey);
    }
    for (int y = 1; y < height - 1 && ring > 0; ++y, --ring) {
        setPixel(image, 0, y, kGrey);
    }
    for (int x = 0; x < width && ring > 0; ++x, --ring) {
        setPixel(image, x, height - 1, kGrey);
    }
    for (int y = 1; y < height - 1 && ring > 0; ++y, --ring) {
        setPixel(image, width - 1, y, kGrey);
    }
    for (int y = 1; y < height - 1 && inside > 0; ++y) {
        for (int x = 1; x < width - 1 && inside > 0; ++x, --inside) {
            setPixel(image, x, y, greenish-- > 0 ? green : kGrey);
        }
    }
    return image;
}

// A clip frame: a red figure in the middle of a backdrop.
QImage figureOn(Rgba backdrop, int size = 40) {
    QImage frame = filled(size, size, backdrop);
    fillRect(frame, QRect(size / 4, size / 4, size / 2, size / 2), {200, 60, 40, 255});
    return frame;
}

// A frame of `colourAt(x, y)` with grain that moves every channel alike, over 2^`bits` levels.
template <typename ColourAt>
QImage grainyFrame(QSize size, int bits, quint32 seed, ColourAt&& colourAt) {
    QImage frame(size, QImage::Format_RGB32);
    quint32 noise = seed;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int d = int(noise >> (32 - bits)) - (1 << (bits - 1));
            const QColor base = colourAt(x, y);
            frame.setPixel(x, y,
                           qRgb(std::clamp(base.red() + d, 0, 255), std::clamp(base.green() + d, 0, 255),
                                std::clamp(base.blue() + d, 0, 255)));
        }
    }
    return frame;
}

}  // namespace

TEST(PetImageMakerKeyingTest, KeysTurnPixelsIntoExactPremultipliedBytes) {
    struct Case {
        Key key;
        Rgba in;
        Rgba out;
    };
    for (const Case& c : {
             Case{Key::green, {40, 100, 60, 255}, {19, 32, 29, 121}},
             Case{Key::green, {10, 30, 20, 255}, {10, 28, 20, 255}},
             Case{Key::green, kChromaGreen, kClear},
             Case{Key::green, {0, 18, 0, 255}, {0, 13, 0, 255}},  // excess 18: spill only, fully opaque
             Case{Key::green, {100, 119, 60, 255}, {98, 110, 59, 249}},  // excess 19: the soft band begins
             Case{Key::green, {50, 74, 30, 255}, {43, 54, 26, 219}},     // excess 24
             Case{Key::green, {0, 59, 0, 255}, {0, 0, 0, 6}},            // just under 60: nearly clear
             Case{Key::green, {0, 60, 0, 255}, kClear},                  // excess 60
             Case{Key::green, {90, 40, 80, 255}, {90, 40, 80, 255}},     // no excess: untouched
             Case{Key::green, kClear, kClear},  // a clear pixel stays clear, never opaque black
             Case{Key::luma, {20, 30, 25, 255}, {8, 13, 11, 108}},
             Case{Key::luma, {12, 12, 12, 255}, kClear},
             Case{Key::luma, {46, 46, 46, 255}, {46, 46, 46, 255}},
             Case{Key::luma, {30, 30, 30, 128}, {16, 16, 16, 68}},  // alpha scaled, not replaced
             Case{Key::hard, {13, 13, 13, 255}, kClear},
             Case{Key::hard, {14, 0, 0, 255}, {14, 0, 0, 255}},
         }) {
        EXPECT_EQ(keyedPixel(c.key, c.in), c.out)
            << nameOf(c.key) << " " << c.in[0] << "," << c.in[1] << "," << c.in[2] << "," << c.in[3];
    }
}

TEST(PetImageMakerKeyingTest, ProtectedPixelsKeepTheirColour) {
    QImage frame = filled(10, 10, kWhite);
    setPixel(frame, 0, 0, kChromaGreen);
    setPixel(frame, 1, 0, {20, 30, 25, 255});
    QImage subject = filled(10, 10, kClear);
    setPixel(subject, 0, 0, {129, 129, 129, 129});
    setPixel(subject, 1, 0, {129, 129, 129, 129});
    setPixel(subject, 2, 0, {128, 128, 128, 128});
    setPixel(frame, 2, 0, kChromaGreen);
    const std::optional<AlphaMask> protect = alphaPixels(subject);

    const std::optional<QImage> green = greenScreenTransparent(frame, protect);
    ASSERT_TRUE(green.has_value());
    EXPECT_EQ(pixelAt(*green, 0, 0), kChromaGreen);
    EXPECT_EQ(pixelAt(*green, 2, 0), kClear) << "128 does not protect";
    const std::optional<QImage> luma = keyedTransparent(frame, protect);
    ASSERT_TRUE(luma.has_value());
    EXPECT_EQ(pixelAt(*luma, 1, 0), (Rgba{20, 30, 25, 255}));
}

TEST(PetImageMakerKeyingTest, KeysThatKeepTooFewPixelsGiveNothing) {
    struct Case {
        Key key;
        Rgba backdrop;
        int kept;
        bool result;
    };
    // 100 pixels: the soft keys need more than 1 kept, the hard key more than 2.
    for (const Case& c : {Case{Key::green, kChromaGreen, 1, false}, Case{Key::green, kChromaGreen, 2, true},
                          Case{Key::luma, kBlack, 1, false}, Case{Key::luma, kBlack, 2, true},
                          Case{Key::hard, kBlack, 2, false}, Case{Key::hard, kBlack, 3, true}}) {
        QImage frame = filled(10, 10, c.backdrop);
        for (int i = 0; i < c.kept; ++i) {
            setPixel(frame, i, 5, kWhite);
        }
        EXPECT_EQ(runKey(c.key, frame).has_value(), c.result) << nameOf(c.key) << " keeps " << c.kept;
    }
    EXPECT_FALSE(runKey(Key::green, QImage()).has_value());
}

TEST(PetImageMakerKeyingTest, MattingScoreRewardsAMidSizedCleanFigure) {
    struct Case {
        const char* name;
        QImage image;
        double score;
    };
    for (const Case& c : {
             Case{"28% coverage", cutOut(100, 100, 0, 2800, 0), 1.0},
             // 40 % coverage, 29 of 290 ring pixels opaque, 33 of 1100 opaque pixels greenish.
             Case{"the 40% example", cutOut(125, 22, 29, 1071, 33), 0.76 * 0.84 * 0.8},
             Case{"just under 1%", cutOut(100, 100, 0, 99, 0), 0.0},
             Case{"78% coverage", cutOut(100, 100, 0, 7800, 0), 0.0},
             Case{"15% greenish", cutOut(100, 100, 0, 2800, 420), 0.0},
             Case{"green excess 13 is greenish", cutOut(100, 100, 0, 2800, 420, {100, 113, 90, 255}), 0.0},
             Case{"green excess 12 is not", cutOut(100, 100, 0, 2800, 420, {100, 112, 90, 255}), 1.0},
             Case{"ring 248 of 396", cutOut(100, 100, 248, 2552, 0), 0.0},
             Case{"ring 247 of 396", cutOut(100, 100, 247, 2553, 0), 1.0 - 1.6 * 247 / 396},
             Case{"too small", cutOut(2, 10, 0, 0, 0), 0.0},
         }) {
        EXPECT_NEAR(mattingScore(c.image), c.score, 1e-12) << c.name;
    }
    EXPECT_NEAR(mattingScore(cutOut(125, 22, 29, 1071, 33)), 0.511, 0.0005);
    EXPECT_EQ(mattingScore(std::nullopt), 0.0);
}

TEST(PetImageMakerKeyingTest, ChoiceKeepsTheEarlierOfEqualScoresAndFallsBackToTheFirstCandidate) {
    const QImage good = cutOut(100, 100, 0, 2800, 0);
    const QImage equal = cutOut(100, 100, 0, 2800, 0);
    const QImage fair = cutOut(100, 100, 0, 4000, 0);
    const QImage zero = cutOut(100, 100, 0, 50, 0);
    const QImage alsoZero = cutOut(100, 100, 0, 9000, 0);
    struct Case {
        const char* name;
        QList<std::optional<QImage>> candidates;
        std::optional<QImage> chosen;
    };
    for (const Case& c : {
             Case{"tie", {good, equal}, good},
             Case{"strictly better later", {fair, std::nullopt, good}, good},
             Case{"zero never wins", {zero, fair}, fair},
             Case{"all zero", {std::nullopt, zero, alsoZero}, zero},
             Case{"none", {std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
         }) {
        const std::optional<QImage> chosen = pickBetterMatting(c.candidates);
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value()) << c.name;
        if (chosen) {
            EXPECT_EQ(chosen->cacheKey(), c.chosen->cacheKey()) << c.name;
        }
    }
}

TEST(PetImageMakerKeyingTest, DetectionReadsTheTwoPixelRing) {
    // A 10 x 9 frame has a ring of 60 pixels, so 36 is exactly 60 %.
    const Rgba darkGreen{0, 40, 0, 255};  // green excess 40 and luminance 23.5: counts for both
    struct Case {
        const char* name;
        QImage frame;
        std::optional<PetBackdrop> backdrop;
    };
    for (const Case& c : {
             Case{"60% green", ringFrame(10, 9, kChromaGreen, 36, kGrey), PetBackdrop::green},
             Case{"59% green", ringFrame(10, 9, kChromaGreen, 35, kGrey), std::nullopt},
             Case{"60% dark", ringFrame(10, 9, kBlack, 36, kGrey), PetBackdrop::black},
             Case{"60% green and dark", ringFrame(10, 9, darkGreen, 36, kGrey), PetBackdrop::green},
             Case{"green inside only", ringFrame(10, 9, kGrey, 60, kChromaGreen), std::nullopt},
             Case{"8 wide", filled(8, 20, kChromaGreen), std::nullopt},
             Case{"8 high", filled(20, 8, kBlack), std::nullopt},
         }) {
        EXPECT_EQ(detectBackdrop(c.frame), c.backdrop) << c.name;
    }
}

TEST(PetImageMakerKeyingTest, ClipBackdropNeedsAStrictMajorityOfItsSamples) {
    struct Case {
        int frames;
        std::set<int> green;  // the other frames are black
        std::optional<PetBackdrop> backdrop;
    };
    const std::set<int> samplesOf60{0, 6, 12, 18, 24, 30, 36, 42, 48, 54};
    std::set<int> allBut60;
    for (int i = 0; i < 60; ++i) {
        if (!samplesOf60.count(i)) {
            allBut60.insert(i);
        }
    }
    std::set<int> halfOfSamples = allBut60;
    halfOfSamples.insert({0, 6, 12, 18, 24});
    for (const Case& c : {
             Case{60, samplesOf60, PetBackdrop::green},
             Case{60, allBut60, PetBackdrop::black},
             Case{60, halfOfSamples, std::nullopt},
             Case{8, {1, 3, 5, 7, 0}, PetBackdrop::green},
             Case{8, {1, 3, 5, 7}, std::nullopt},
             Case{0, {}, std::nullopt},
         }) {
        QList<QImage> frames;
        for (int i = 0; i < c.frames; ++i) {
            frames.append(filled(9, 9, c.green.count(i) ? kChromaGreen : kBlack));
        }
        EXPECT_EQ(clipBackdrop(frames), c.backdrop) << c.frames << " frames, " << c.green.size() << " green";
    }
}

TEST(PetImageMakerKeyingTest, TheSamplesOfAClipAreVotedOnWholeAgain) {
    EXPECT_EQ(backdropSamples(60), (QList<qsizetype>{0, 6, 12, 18, 24, 30, 36, 42, 48, 54}));
    EXPECT_EQ(backdropSamples(8), (QList<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(backdropSamples(0).isEmpty());
    // Baking hands the vote only the sampled frames: the vote must then look at every one of them.
    for (const qsizetype n : {9, 17, 18, 26, 35, 60, 61, 89, 200, 1000}) {
        const qsizetype picked = backdropSamples(n).size();
        QList<qsizetype> all;
        for (qsizetype i = 0; i < picked; ++i) {
            all << i;
        }
        EXPECT_EQ(backdropSamples(picked), all) << n << " frames";
    }
}

TEST(PetImageMakerKeyingTest, AnUndecidedClipKeysEachFrameForItsOwnBackdrop) {
    // Half the samples green, half black: the clip is undecided. The black frames' figure covers so much
    // that every candidate scores 0, so only the frame's own backdrop says which key comes first.
    QImage black = filled(40, 40, kBlack);
    fillRect(black, QRect(2, 2, 36, 36), {200, 60, 40, 255});
    QList<QImage> frames;
    for (int i = 0; i < 10; ++i) {
        frames << (i % 2 ? black : figureOn(kChromaGreen));
    }
    ASSERT_EQ(clipBackdrop(frames), std::nullopt);
    const QList<QImage> keyed = transparentFrames(frames, NoSubjectLift());
    ASSERT_EQ(keyed.size(), 10);
    EXPECT_EQ(pixelAt(keyed[0], 0, 0), kClear) << "green frame";
    EXPECT_EQ(pixelAt(keyed[1], 0, 0), kClear) << "black frame";
    EXPECT_EQ(pixelAt(keyed[1], 20, 20), (Rgba{200, 60, 40, 255}));
}

TEST(PetImageMakerKeyingTest, EveryFrameIsLiftedForItself) {
    // A green eye the green key clears: only a lift keeps it. Each frame has its own lift, clean or not: a
    // lift shared between frames misses what moved in between.
    QImage greenEyed = figureOn(kChromaGreen);
    fillRect(greenEyed, QRect(18, 18, 4, 4), {60, 200, 90, 255});
    struct Case {
        const char* name;
        QImage frame;
        Rgba centre;
    };
    for (const Case& c : {Case{"clean", figureOn(kChromaGreen), {200, 60, 40, 255}},
                          Case{"green eye", greenEyed, {60, 200, 90, 255}}}) {
        const FakeSubjectLift lift{QRegion(QRect(8, 8, 24, 24))};
        const QList<QImage> keyed = transparentFrames(QList<QImage>(12, c.frame), lift);
        ASSERT_EQ(keyed.size(), 12) << c.name;
        for (const QImage& frame : keyed) {
            EXPECT_EQ(pixelAt(frame, 20, 20), c.centre) << c.name;
            EXPECT_EQ(pixelAt(frame, 0, 0), kClear) << c.name;
        }
        EXPECT_EQ(lift.calls.loadRelaxed(), 12) << c.name;
    }
}

TEST(PetImageMakerKeyingTest, FramesWithoutACandidateAreLeftOutInOrder) {
    const NoSubjectLift lift;
    EXPECT_TRUE(transparentFrames({}, lift).isEmpty());

    QImage blue = figureOn(kChromaGreen);
    fillRect(blue, QRect(10, 10, 20, 20), {40, 60, 200, 255});
    const QList<QImage> keyed =
        transparentFrames({figureOn(kChromaGreen), filled(40, 40, kChromaGreen), blue}, lift);
    ASSERT_EQ(keyed.size(), 2);
    EXPECT_EQ(pixelAt(keyed[0], 0, 0), kClear);
    EXPECT_EQ(pixelAt(keyed[0], 20, 20), (Rgba{200, 60, 40, 255}));
    EXPECT_EQ(pixelAt(keyed[1], 20, 20), (Rgba{40, 60, 200, 255}));
}

TEST(PetImageMakerKeyingTest, KeyingOnABusyPoolKeepsTheInputOrder) {
    // Baking keys from a pool thread; with a one-thread pool the keying must still finish, and frames keyed
    // in parallel come back in the clip's order.
    QList<QImage> frames;
    for (int i = 0; i < 12; ++i) {
        QImage frame = figureOn(kChromaGreen);
        fillRect(frame, QRect(15, 15, 10, 10), {200, 10 * i, 40, 255});
        frames.append(frame);
    }
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QFuture<QList<QImage>> future =
        QtConcurrent::run([&] { return transparentFrames(frames, NoSubjectLift()); });
    const bool finished = QTest::qWaitFor([&] { return future.isFinished(); }, kHangMs);
    pool->setMaxThreadCount(threads);
    ASSERT_TRUE(finished);
    const QList<QImage> keyed = future.result();
    ASSERT_EQ(keyed.size(), frames.size());
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(pixelAt(keyed[i], 20, 20), (Rgba{200, 10 * i, 40, 255})) << i;
    }
}

TEST(PetImageMakerKeyingTest, AFrameThatIsAlreadyCutOutOnlyLosesFragments) {
    QImage frame = filled(40, 40, kClear);
    fillRect(frame, QRect(5, 5, 30, 30), kChromaGreen);  // would vanish under the green key
    setPixel(frame, 38, 38, kChromaGreen);
    const std::optional<QImage> keyed = keyFrame(frame, PetBackdrop::green, NoSubjectLift());
    ASSERT_TRUE(keyed.has_value());
    EXPECT_EQ(pixelAt(*keyed, 20, 20), kChromaGreen);
    EXPECT_EQ(pixelAt(*keyed, 38, 38), kClear);
}

TEST(PetImageMakerKeyingTest, TheLiftProtectsTheSubjectAndBoundsTheBorderCleanup) {
    // On black, a red figure with a black eye: the luminance key alone would punch the eye out.
    QImage eye = figureOn(kBlack, 60);
    fillRect(eye, QRect(28, 28, 4, 4), kBlack);
    // On green, a grey strip along the top edge that the lift does not hold: it is plainly not backdrop, so
    // no step clears it. The lift takes in a margin of green, which goes as backdrop.
    QImage strip = figureOn(kChromaGreen, 60);
    fillRect(strip, QRect(0, 0, 60, 3), kGrey);
    struct Case {
        const char* name;
        QImage frame;
        PetBackdrop backdrop;
        QRect subject;
        QPoint probe;
        Rgba lifted;
        Rgba unlifted;
    };
    for (const Case& c :
         {Case{"eye", eye, PetBackdrop::black, QRect(15, 15, 30, 30), QPoint(30, 30), kBlack, kClear},
          Case{"strip", strip, PetBackdrop::green, QRect(13, 13, 34, 34), QPoint(30, 1), kGrey, kGrey}}) {
        const FakeSubjectLift lift{QRegion(c.subject)};
        const std::optional<QImage> keyed = keyFrame(c.frame, c.backdrop, lift);
        ASSERT_TRUE(keyed.has_value()) << c.name;
        EXPECT_EQ(pixelAt(*keyed, c.probe.x(), c.probe.y()), c.lifted) << c.name;
        EXPECT_EQ(pixelAt(*keyed, 20, 20), (Rgba{200, 60, 40, 255})) << c.name;
        EXPECT_EQ(pixelAt(*keyed, 14, 14), kClear) << c.name;
        EXPECT_EQ(lift.calls.loadRelaxed(), 1) << c.name << ": one lift serves every use";

        const std::optional<QImage> unlifted = keyFrame(c.frame, c.backdrop, NoSubjectLift());
        ASSERT_TRUE(unlifted.has_value()) << c.name;
        EXPECT_EQ(pixelAt(*unlifted, c.probe.x(), c.probe.y()), c.unlifted) << c.name;
    }
}

TEST(PetImageMakerKeyingTest, APatchBeyondTheGrainInOneChannelStaysThoughItsHueIsTheBackdrops) {
    // A green backdrop darkened by a vignette, with grain, and a patch on it that the lift holds. Jade there
    // is less than 2 ΔE from the backdrop, for red weighs little in so saturated a green, yet its red is 22
    // levels off where the grain moves the averaged pixel a level or two: it is a part. A patch within the
    // grain in every channel is the backdrop, whatever the lift says.
    const QColor ground(1, 146, 53);
    const QRect patch(90, 90, 60, 60);
    struct Case {
        const char* name;
        QColor colour;
        bool kept;
    };
    for (const Case& c : {Case{"jade", QColor(23, 145, 51), true},
                          Case{"the backdrop's own grain", QColor(4, 149, 56), false}}) {
        const QImage frame = grainyFrame(
            QSize(240, 240), 3, 7, [&](int x, int y) { return patch.contains(x, y) ? c.colour : ground; });
        const FakeSubjectLift lift{QRegion(patch.adjusted(-6, -6, 6, 6))};
        const std::optional<QImage> keyed = keyFrame(frame, PetBackdrop::green, lift);
        ASSERT_TRUE(keyed.has_value()) << c.name;
        const QImage out = keyed->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        int solid = 0;
        int inside = 0;
        // Past the outline, whose pixels are parted between the patch and the backdrop by their grainy
        // colour.
        const QRect within = patch.adjusted(5, 5, -5, -5);
        for (int y = within.top(); y <= within.bottom(); ++y) {
            for (int x = within.left(); x <= within.right(); ++x) {
                ++inside;
                solid += out.constScanLine(y)[4 * x + 3] >= 200;
            }
        }
        EXPECT_EQ(solid, c.kept ? inside : 0)
            << c.name << ": solid (alpha 200 or more) pixels of the patch, of " << inside;
        EXPECT_EQ(qAlpha(out.pixel(20, 20)), 0) << c.name << ": the backdrop away from the patch";
    }
}

TEST(PetImageMakerKeyingTest, CreasesInTheBackdropDoNotWidenItsGrainOverAPartNearItsColour) {
    // A creased green cloth: folds 40 pixels apart shade it 14 % either way, finer than the backdrop is
    // followed, so they look like heavy grain. A dark green bottle the lift holds lies 11 ΔE from the cloth,
    // more than an eye needs to tell them apart: it stays whole, and the creases go with the cloth.
    const QColor ground(0, 177, 64);
    const QColor bottle(0, 150, 40);
    const QRect patch(100, 80, 80, 80);
    const QImage frame = grainyFrame(QSize(280, 240), 3, 7, [&](int x, int y) {
        if (patch.contains(x, y)) {
            return bottle;
        }
        const int along = (x + y / 2) % 40;
        const double shade = 1 + 0.14 * (std::abs(along - 20) / 10.0 - 1);
        return QColor(int(std::lround(ground.red() * shade)), int(std::lround(ground.green() * shade)),
                      int(std::lround(ground.blue() * shade)));
    });
    const FakeSubjectLift lift{QRegion(patch.adjusted(-6, -6, 6, 6))};
    const std::optional<QImage> keyed = keyFrame(frame, PetBackdrop::green, lift);
    ASSERT_TRUE(keyed.has_value());
    const QImage out = keyed->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    int solid = 0;
    int inside = 0;
    int kept = 0;
    const QRect within = patch.adjusted(5, 5, -5, -5);
    const QRect near = patch.adjusted(-3, -3, 3, 3);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const int alpha = out.constScanLine(y)[4 * x + 3];
            if (within.contains(x, y)) {
                ++inside;
                solid += alpha >= 200;
            } else if (!near.contains(x, y)) {
                kept += alpha >= 129;
            }
        }
    }
    EXPECT_GE(solid, inside * 97 / 100) << "solid (alpha 200 or more) pixels of the bottle, of " << inside;
    EXPECT_EQ(kept, 0) << "pixels of the cloth 3 pixels or more from the bottle kept";
}

TEST(PetImageMakerKeyingTest, APartOfTheBackdropsHueStaysByItsEdgeAndAShadowGoesByItsFade) {
    // A band out from a red figure over a green backdrop, both held by the lift. A tenth of the backdrop's
    // brightness darker (15 levels of green) with a sharp edge, it is a part (a scarf's end) and stays; three
    // tenths darker but fading into the backdrop over 12 pixels all round, it is a shadow and goes, though
    // its fade is steeper than the part's edge is high.
    const QColor ground(0, 155, 55);
    const QRect figure(40, 70, 60, 100);
    const QRect band(100, 110, 130, 20);
    struct Case {
        const char* name;
        double depth;
        int fade;  // pixels over which the band fades into the backdrop beyond its rectangle; 0: sharp
    };
    for (const Case& c :
         {Case{"a faint band with a sharp edge", 0.1, 0}, Case{"a deep shadow fading out", 0.3, 12}}) {
        const QImage frame = grainyFrame(QSize(300, 240), 3, 11, [&](int x, int y) {
            if (figure.contains(x, y)) {
                return QColor(200, 60, 40);
            }
            double shade = band.contains(x, y) ? 1 : 0;
            if (c.fade > 0 && x >= band.left()) {
                const double across = std::min(y - band.top() + 1, band.bottom() + 1 - y) + c.fade;
                const double along = band.right() + 1 - x + c.fade;
                shade = std::clamp(across / c.fade, 0.0, 1.0) * std::clamp(along / c.fade, 0.0, 1.0);
            }
            const double lit = 1 - c.depth * shade;
            return QColor(0, int(std::lround(ground.green() * lit)), int(std::lround(ground.blue() * lit)));
        });
        const FakeSubjectLift lift{QRegion(figure.adjusted(-6, -6, 6, 6)) |
                                   QRegion(band.adjusted(-6, -18, 18, 18))};
        const std::optional<QImage> keyed = keyFrame(frame, PetBackdrop::green, lift);
        ASSERT_TRUE(keyed.has_value()) << c.name;
        const QImage out = keyed->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        int solid = 0;
        int inside = 0;
        int kept = 0;
        const QRect within = band.adjusted(5, 5, -5, -5);
        for (int y = 0; y < out.height(); ++y) {
            for (int x = figure.right() + 4; x < out.width(); ++x) {
                const int alpha = out.constScanLine(y)[4 * x + 3];
                if (within.contains(x, y)) {
                    ++inside;
                    solid += alpha >= 200;
                }
                kept += alpha >= 129;
            }
        }
        if (c.fade == 0) {
            EXPECT_GE(solid, inside * 97 / 100)
                << c.name << ": solid (alpha 200 or more) pixels, of " << inside;
        } else {
            EXPECT_EQ(kept, 0) << c.name << ": pixels kept 4 pixels or more from the figure";
        }
    }
}

TEST(PetImageMakerKeyingTest, LintOnTheBackdropLeavesItsLightFollowed) {
    // A green cloth lit from the right, with a thread of red lint in every cell the backdrop is learnt in:
    // one odd pixel is not enough to stop a cell being learnt from. A white card on the bright side is parted
    // from the bright cloth around it, not from the cloth's colour in the middle of the set, so its outline
    // keeps no green.
    const QRect card(200, 90, 50, 60);
    const QColor white(235, 235, 230);
    const QImage frame = grainyFrame(QSize(280, 240), 2, 5, [&](int x, int y) {
        if (card.contains(x, y)) {
            return white;
        }
        if (x % 16 == 4 && y % 16 == 4) {
            return QColor(200, 50, 50);
        }
        const double lit = 0.6 + 0.6 * x / 280.0;
        return QColor(0, int(std::lround(177 * lit)), int(std::lround(64 * lit)));
    });
    const FakeSubjectLift lift{QRegion(card.adjusted(-6, -6, 6, 6))};
    const std::optional<QImage> keyed = keyFrame(frame, PetBackdrop::green, lift);
    ASSERT_TRUE(keyed.has_value());
    const QImage out = keyed->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    int tinted = 0;
    int shown = 0;
    int worst = 0;
    for (int y = card.top() - 3; y <= card.bottom() + 3; ++y) {
        for (int x = card.left() - 3; x <= card.right() + 3; ++x) {
            const uchar* px = out.constScanLine(y) + 4 * x;
            if (card.adjusted(2, 2, -2, -2).contains(x, y) || px[3] < 64) {
                continue;
            }
            ++shown;
            const int excess = (int(px[1]) - std::max(int(px[0]), int(px[2]))) * 255 / int(px[3]);
            worst = std::max(worst, excess);
            tinted += excess > 24;
        }
    }
    EXPECT_GT(shown, 400) << "the card's outline";
    EXPECT_EQ(tinted, 0) << "green outline pixels of " << shown << ", the greenest " << worst;
    EXPECT_EQ(qAlpha(out.pixel(40, 200)), 0) << "the dim cloth";
    EXPECT_EQ(qAlpha(out.pixel(140, 20)), 0) << "the cloth in the middle";
}

TEST(PetImageMakerKeyingTest, AThinGreenPartKeepsItsGreenToItsTip) {
    // A forest-green cape with a brim 8 pixels thick running out from it over a grainy green backdrop: the
    // brim lies wholly within the reach of the backdrop's smear, yet it is the cape's own colour, joined to
    // it, and keeps its green; a pale part's edge beside it is despilled as ever.
    const QColor ground(0, 177, 64);
    const QColor cape(34, 139, 34);
    const QColor pale(230, 220, 200);
    const QRect body(60, 60, 80, 120);
    const QRect brim(140, 100, 70, 8);
    const QRect cuff(60, 180, 80, 30);
    const QImage frame = grainyFrame(QSize(280, 260), 2, 11, [&](int x, int y) {
        return body.contains(x, y) || brim.contains(x, y) ? cape : cuff.contains(x, y) ? pale : ground;
    });
    const FakeSubjectLift lift{QRegion(body.adjusted(-6, -6, 6, 6)) + QRegion(brim.adjusted(-6, -6, 6, 6)) +
                               QRegion(cuff.adjusted(-6, -6, 6, 6))};
    const std::optional<QImage> keyed = keyFrame(frame, PetBackdrop::green, lift);
    ASSERT_TRUE(keyed.has_value());
    const QImage out = keyed->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QStringList faults;
    for (int y = brim.top() + 2; y <= brim.bottom() - 2; ++y) {
        for (int x = brim.left(); x <= brim.right() - 2; ++x) {
            const uchar* px = out.constScanLine(y) + 4 * x;
            // A solid pixel's colour as it stands; the cape's green excess is 105.
            if (px[3] < 200 || px[1] - std::max(px[0], px[2]) < 60) {
                faults << QString("(%1,%2): %3,%4,%5,%6")
                              .arg(x)
                              .arg(y)
                              .arg(px[0])
                              .arg(px[1])
                              .arg(px[2])
                              .arg(px[3]);
            }
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << "brim pixels not solid or without the cape's green: "
                                  << faults.join(" ").toStdString();
    const uchar* edge = out.constScanLine(cuff.top() + 15) + 4 * (cuff.right() - 1);
    EXPECT_GE(edge[3], 200);
    EXPECT_LE(edge[1] - std::max(edge[0], edge[2]), 10) << "the pale cuff's edge beside the backdrop";
}

namespace {

// A 720 x 1280 video frame: a round figure drawn with soft edges on a slightly noisy backdrop; its eyes dark,
// or of `eyes` with dark pupils.
QImage syntheticFrame(QColor backdrop, std::optional<QColor> patch, std::optional<QColor> eyes = {}) {
    QImage frame(720, 1280, QImage::Format_RGB32);
    quint32 noise = 28;
    for (int y = 0; y < frame.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int d = int(noise >> 29) - 4;  // -4 .. 3
            row[x] = qRgb(std::clamp(backdrop.red() + d, 0, 255), std::clamp(backdrop.green() + d, 0, 255),
                          std::clamp(backdrop.blue() + d, 0, 255));
        }
    }
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(235, 150, 70));
    painter.drawEllipse(QRect(210, 560, 300, 420));  // body
    painter.setBrush(QColor(245, 225, 190));
    painter.drawEllipse(QRect(230, 330, 260, 260));  // head
    painter.setBrush(QColor(40, 30, 30));
    painter.drawEllipse(QRect(300, 430, 30, 40));
    painter.drawEllipse(QRect(390, 430, 30, 40));
    if (eyes) {
        painter.setBrush(*eyes);
        painter.drawEllipse(QRect(285, 415, 60, 66));
        painter.drawEllipse(QRect(375, 415, 60, 66));
        painter.setBrush(QColor(20, 15, 10));
        painter.drawEllipse(QRect(305, 436, 20, 24));
        painter.drawEllipse(QRect(395, 436, 20, 24));
    }
    if (patch) {
        painter.setBrush(*patch);
        painter.drawRect(QRect(260, 640, 200, 60));  // a scarf of the backdrop's own colour
    }
    return frame;
}

// The frame beside its cut-out over a checkerboard, half size, for a person to look at.
void writeContactSheet(const QString& name, const QImage& frame, const QImage& cutOut) {
    QImage sheet(frame.width() * 2, frame.height(), QImage::Format_RGB32);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, frame);
    for (int y = 0; y < frame.height(); y += 40) {
        for (int x = 0; x < frame.width(); x += 40) {
            painter.fillRect(frame.width() + x, y, 40, 40,
                             ((x + y) / 40) % 2 ? QColor(200, 200, 200) : Qt::white);
        }
    }
    painter.drawImage(frame.width(), 0, cutOut);
    painter.end();
    const QString folder = QStringLiteral(ORVIK_BINARY_DIR "/keying-samples");
    QDir().mkpath(folder);
    sheet.scaled(sheet.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(folder + "/" + name + ".png");
}

}  // namespace

TEST(PetImageMakerKeyingTest, AHandSwungFastStaysJoinedByTheFaintTrailOfItsSleeve) {
    // A hand swung fast at the end of a sleeve close to the backdrop's colour: the hand itself is sharp (the
    // swing turns there), but the sleeve between it and the body was seen in few of the frame's moments and
    // is a thin, faint mix of skin and backdrop, parted into little alpha. The hand is far smaller than the
    // figure; it stays all the same, and a speck as small with no trail goes.
    const QColor ground(0, 177, 64);
    const QColor skin(238, 200, 170);
    const QColor shirt(200, 70, 60);
    const QRect body(40, 40, 160, 200);
    const QRect trail(200, 120, 50, 4);
    const QPoint hand(265, 122);
    const QPoint speck(265, 40);
    for (const double trailShare : {0.15, 0.0}) {
        const QColor faint =
            QColor::fromRgbF(float(trailShare * skin.redF() + (1 - trailShare) * ground.redF()),
                             float(trailShare * skin.greenF() + (1 - trailShare) * ground.greenF()),
                             float(trailShare * skin.blueF() + (1 - trailShare) * ground.blueF()));
        const QImage frame = grainyFrame(QSize(320, 280), 2, 5, [&](int x, int y) {
            const QPoint at(x, y);
            if ((at - hand).manhattanLength() <= 16 || (at - speck).manhattanLength() <= 16) {
                return skin;
            }
            return body.contains(at) ? shirt : trail.contains(at) ? faint : ground;
        });
        const FakeSubjectLift lift{QRegion(body.adjusted(-6, -6, 6, 6)) +
                                   QRegion(trail.adjusted(-2, -6, 2, 6)) +
                                   QRegion(QRect(hand - QPoint(22, 22), QSize(45, 45))) +
                                   QRegion(QRect(speck - QPoint(22, 22), QSize(45, 45)))};
        const std::optional<QImage> keyed = keyFrame(frame, PetBackdrop::green, lift);
        ASSERT_TRUE(keyed.has_value());
        const QImage out = keyed->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(qAlpha(out.pixel(body.center())), 255);
        EXPECT_EQ(qAlpha(out.pixel(hand)), trailShare > 0 ? 255 : 0)
            << "the hand, trail share " << trailShare;
        EXPECT_EQ(qAlpha(out.pixel(speck)), 0) << "a speck with no trail, trail share " << trailShare;
    }
}

TEST(PetImageMakerKeyingTest, ASleeveCloseToTheBackdropsColourStaysSolidInItsOwnGreen) {
    // A sleeve 20 levels from the darkened green set in its furthest channel: every pixel of it lies as near
    // the backdrop as a pixel of the backdrop between two parts may, but all of it lies that far, so it is a
    // part. It stays solid and keeps its green, at its middle and its tip over the set; so does a strap of
    // its colour too narrow to be found as a green part, all of it within the backdrop's smear.
    const QColor ground(0, 154, 56);
    const QColor sleeve(20, 150, 70);
    const QColor shirt(200, 70, 60);
    const QRect body(40, 40, 120, 200);
    for (const int thickness : {40, 12}) {
        const QRect arm(160, 60, 110, thickness);
        const QImage frame = grainyFrame(QSize(320, 280), 2, 11, [&](int x, int y) {
            return body.contains(x, y) ? shirt : arm.contains(x, y) ? sleeve : ground;
        });
        const FakeSubjectLift lift{QRegion(body.adjusted(-6, -6, 6, 6)) + QRegion(arm.adjusted(0, -6, 6, 6))};
        const std::optional<QImage> keyed = keyFrame(frame, PetBackdrop::green, lift);
        ASSERT_TRUE(keyed.has_value());
        const QImage out = keyed->convertToFormat(QImage::Format_RGBA8888);
        int inner = 0;
        int solid = 0;
        int green = 0;
        const int inset = std::min(6, thickness / 4);
        for (int y = arm.top() + inset; y <= arm.bottom() - inset; ++y) {
            for (int x = arm.left() + 6; x <= arm.right() - 6; ++x) {
                const QRgb px = out.pixel(x, y);
                ++inner;
                solid += qAlpha(px) == 255;
                green += qGreen(px) - std::max(qRed(px), qBlue(px)) >= 40;
            }
        }
        EXPECT_EQ(solid, inner) << "pixels solid, " << thickness << " px thick";
        EXPECT_GE(green, inner * 99 / 100)
            << "of " << inner << " pixels " << thickness << " px thick, those keeping half its green";
        EXPECT_EQ(qAlpha(out.pixel(300, 80)), 0)
            << "the backdrop beyond the tip, " << thickness << " px thick";
    }
}

TEST(PetImageMakerKeyingTest, SyntheticVideoFramesComeOutAsCleanCutOuts) {
    struct Case {
        const char* name;
        QColor backdrop;
        std::optional<QColor> patch;
    };
    const QColor green(0, 177, 64);
    for (const Case& c : {Case{"green", green, std::nullopt}, Case{"black", Qt::black, std::nullopt},
                          Case{"green-patch", green, green}}) {
        const QImage frame = syntheticFrame(c.backdrop, c.patch);
        const QList<QImage> keyed = transparentFrames({frame}, NoSubjectLift());
        ASSERT_EQ(keyed.size(), 1) << c.name;
        const QImage& cutOut = keyed.front();
        writeContactSheet(c.name, frame, cutOut);

        EXPECT_EQ(cutOut.size(), frame.size()) << c.name;
        for (const QPoint corner : {QPoint(0, 0), QPoint(719, 1279), QPoint(100, 700)}) {
            EXPECT_EQ(pixelAt(cutOut, corner.x(), corner.y())[3], 0) << c.name << " backdrop";
        }
        EXPECT_EQ(pixelAt(cutOut, 360, 900), (Rgba{235, 150, 70, 255})) << c.name << " body";
        EXPECT_EQ(pixelAt(cutOut, 360, 380), (Rgba{245, 225, 190, 255})) << c.name << " head";
        if (c.patch) {
            EXPECT_EQ(pixelAt(cutOut, 360, 670)[3], 0) << "without a subject lift nothing protects the scarf";
        }
    }
}

TEST(PetImageMakerKeyingTest, GreenEyesStayWithTheSubjectLiftOnEitherBackdrop) {
    // The eyes are green enough for the green key to clear them; the pupils inside would then be islands.
    const QColor eyes(60, 200, 90);
    const std::unique_ptr<SubjectLift> lift = makeSubjectLift();
    for (const QColor& backdrop : {QColor(0, 177, 64), QColor(Qt::black)}) {
        const QString name = backdrop == Qt::black ? "green-eyes-on-black" : "green-eyes-on-green";
        const QImage frame = syntheticFrame(backdrop, std::nullopt, eyes);
        const QList<QImage> keyed = transparentFrames({frame}, *lift);
        ASSERT_EQ(keyed.size(), 1) << name.toStdString();
        writeContactSheet(name, frame, keyed.front());
        for (const QPoint eye : {QPoint(292, 448), QPoint(382, 448), QPoint(340, 448)}) {
            EXPECT_EQ(pixelAt(keyed.front(), eye.x(), eye.y()), (Rgba{60, 200, 90, 255}))
                << name.toStdString();
        }
        for (const QPoint pupil : {QPoint(315, 448), QPoint(405, 448)}) {
            EXPECT_EQ(pixelAt(keyed.front(), pupil.x(), pupil.y()), (Rgba{20, 15, 10, 255}))
                << name.toStdString();
        }
        EXPECT_EQ(pixelAt(keyed.front(), 360, 900), (Rgba{235, 150, 70, 255})) << name.toStdString();
        for (const QPoint corner : {QPoint(0, 0), QPoint(719, 1279), QPoint(100, 700)}) {
            EXPECT_EQ(pixelAt(keyed.front(), corner.x(), corner.y())[3], 0) << name.toStdString();
        }
    }
}

namespace {

// What a pixel of a drawn frame shows.
enum Label : uchar { kBackdropLabel, kPlainLabel, kGreenLabel };

// One frame of a moving clip, drawn twice with the same shapes: in colour with soft edges over a slightly
// noisy backdrop, and as labels with hard edges, which say what each pixel is meant to be.
struct LabelledFrame {
    QImage frame;
    QImage labels;    // Grayscale8, one Label a pixel
    QTransform zoom;  // applied to every shape

    LabelledFrame(QSize size, const QColor& backdrop, int seed)
        : frame(size, QImage::Format_RGB32), labels(size, QImage::Format_Grayscale8) {
        quint32 noise = 28u + quint32(seed) * 7919u;
        for (int y = 0; y < size.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                noise = noise * 1664525u + 1013904223u;
                const int d = int(noise >> 29) - 4;  // -4 .. 3
                row[x] =
                    qRgb(std::clamp(backdrop.red() + d, 0, 255), std::clamp(backdrop.green() + d, 0, 255),
                         std::clamp(backdrop.blue() + d, 0, 255));
            }
        }
        labels.fill(kBackdropLabel);
    }

    // An ellipse, or with `clip` only the part of it inside `clip`.
    void ellipse(const QRectF& box, const QColor& colour, Label label, const QRectF& clip = {}) {
        QPainter paint(&frame);
        paint.setRenderHint(QPainter::Antialiasing);
        QPainter mark(&labels);
        for (QPainter* painter : {&paint, &mark}) {
            painter->setTransform(zoom);
            painter->setPen(Qt::NoPen);
            if (!clip.isNull()) {
                painter->setClipRect(clip);
            }
        }
        paint.setBrush(colour);
        paint.drawEllipse(box);
        mark.setBrush(QColor(label, label, label));
        mark.drawEllipse(box);
    }

    // A cast shadow: the backdrop darkened by `depth` in the middle of the ellipse, fading out to its rim;
    // backdrop all the same.
    void shadow(const QRectF& box, double depth) {
        QPainter paint(&frame);
        paint.setTransform(zoom);
        FigureClips::drawShadow(paint, box, depth);
    }
};

const QColor kChromaBackdrop(0, 177, 64);
const QColor kSkin(245, 225, 190);
const QColor kOrange(235, 150, 70);
const QColor kDark(40, 30, 30);

// Dark eyes, or eyes of `iris` with dark pupils.
void drawEyes(LabelledFrame& f, QPointF centre, double spread, std::optional<QColor> iris = {}) {
    for (const double side : {-1.0, 1.0}) {
        const QPointF eye = centre + QPointF(side * spread, 0);
        if (iris) {
            f.ellipse(QRectF(eye - QPointF(13, 15), QSizeF(26, 30)), *iris, kGreenLabel);
        }
        f.ellipse(QRectF(eye - QPointF(5, 6), QSizeF(10, 12)), kDark, kPlainLabel);
    }
}

// A face whose cap of green hair makes the top of its outline.
void greenHair(LabelledFrame& f, QPointF c, int) {
    f.ellipse(QRectF(c - QPointF(90, 100), QSizeF(180, 200)), kSkin, kPlainLabel);
    f.ellipse(QRectF(c - QPointF(98, 110), QSizeF(196, 190)), QColor(60, 170, 50), kGreenLabel,
              QRectF(c - QPointF(120, 130), QSizeF(240, 100)));
    drawEyes(f, c + QPointF(0, 10), 36);
    f.ellipse(QRectF(c + QPointF(-20, 50), QSizeF(40, 12)), kDark, kPlainLabel);
}

// A frog: a green body without a dark outline, a paler belly, eyes and a mouth.
void greenBody(LabelledFrame& f, QPointF c, int) {
    f.ellipse(QRectF(c - QPointF(80, 55), QSizeF(160, 120)), QColor(90, 200, 60), kGreenLabel);
    f.ellipse(QRectF(c - QPointF(40, 5), QSizeF(80, 60)), QColor(170, 225, 120), kGreenLabel);
    f.ellipse(QRectF(c - QPointF(60, 80), QSizeF(44, 44)), QColor(90, 200, 60), kGreenLabel);
    f.ellipse(QRectF(c - QPointF(-16, 80), QSizeF(44, 44)), QColor(90, 200, 60), kGreenLabel);
    drawEyes(f, c - QPointF(0, 58), 38);
    f.ellipse(QRectF(c + QPointF(-30, -18), QSizeF(60, 8)), kDark, kPlainLabel);
}

// A figure with a dark green cloak swinging at its right side, over its own soft shadow on the backdrop.
void greenGarment(LabelledFrame& f, QPointF c, int frame) {
    f.shadow(QRectF(c + QPointF(-110, 84), QSizeF(220, 48)), 0.45);
    f.ellipse(QRectF(c + QPointF(-60, -20), QSizeF(120, 130)), kOrange, kPlainLabel);
    f.ellipse(QRectF(c + QPointF(10 + 5 * std::sin(1.3 * frame), -10), QSizeF(80, 120)), QColor(50, 120, 40),
              kGreenLabel);
    f.ellipse(QRectF(c - QPointF(55, 110), QSizeF(110, 110)), kSkin, kPlainLabel);
    drawEyes(f, c - QPointF(0, 60), 22);
}

void greenEyes(LabelledFrame& f, QPointF c, int) {
    f.ellipse(QRectF(c + QPointF(-70, -10), QSizeF(140, 120)), kOrange, kPlainLabel);
    f.ellipse(QRectF(c - QPointF(70, 120), QSizeF(140, 130)), kSkin, kPlainLabel);
    drawEyes(f, c - QPointF(0, 60), 32, QColor(60, 200, 90));
}

// Pixels of `frame` whose label is `label` and whose neighbours up to two pixels away share it: away from
// the soft edges.
template <typename Visit>
void forEachInner(const QImage& labels, Label label, Visit&& visit) {
    for (int y = 2; y < labels.height() - 2; ++y) {
        for (int x = 2; x < labels.width() - 2; ++x) {
            bool inner = true;
            for (int dy = -2; dy <= 2 && inner; ++dy) {
                const uchar* row = labels.constScanLine(y + dy);
                for (int dx = -2; dx <= 2 && inner; ++dx) {
                    inner = row[x + dx] == label;
                }
            }
            if (inner) {
                visit(x, y);
            }
        }
    }
}

}  // namespace

TEST(PetImageMakerKeyingTest, GreenPartsKeepTheirPixelsInEveryFrameOfAMovingClip) {
    // The figure sways and bobs by a few pixels a frame, as the action clips do; the subject lift is the
    // application's own.
    struct Case {
        const char* name;
        QColor backdrop;
        void (*draw)(LabelledFrame&, QPointF, int);
        double scale = 1;
    };
    const std::unique_ptr<SubjectLift> lift = makeSubjectLift();
    const QSize size(360, 320);
    constexpr int kClipFrames = 14;
    for (const Case& c : {Case{"green hair", kChromaBackdrop, greenHair},
                          // As large as the neutral keyframe draws a pet: over a third of the frame.
                          Case{"green hair, large", kChromaBackdrop, greenHair, 1.3},
                          Case{"green body", kChromaBackdrop, greenBody},
                          Case{"green garment", kChromaBackdrop, greenGarment},
                          Case{"green eyes", kChromaBackdrop, greenEyes},
                          Case{"green hair on black", Qt::black, greenHair}}) {
        QList<QImage> frames;
        QList<QImage> labels;
        for (int i = 0; i < kClipFrames; ++i) {
            LabelledFrame f(size, c.backdrop, i);
            const QPointF centre(180 + 40 * std::sin(0.5 * i), 165 + 12 * std::sin(0.9 * i));
            f.zoom = QTransform::fromTranslate(centre.x(), centre.y())
                         .scale(c.scale, c.scale)
                         .translate(-centre.x(), -centre.y());
            c.draw(f, centre, i);
            frames << f.frame;
            labels << f.labels;
        }
        const QList<QImage> keyed = transparentFrames(frames, *lift);
        ASSERT_EQ(keyed.size(), kClipFrames) << c.name;
        for (int i = 0; i < kClipFrames; ++i) {
            const QImage frame = frames[i].convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            const QImage cut = keyed[i].convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            if (i == 0 || i == 7) {
                writeContactSheet(
                    QString("moving-%1-%2").arg(c.name).arg(i).replace(", ", "-").replace(' ', '-'), frame,
                    cut);
            }
            qsizetype lost = 0;
            forEachInner(labels[i], kGreenLabel,
                         [&](int x, int y) { lost += pixelAt(cut, x, y) != pixelAt(frame, x, y); });
            qsizetype opaque = 0;
            forEachInner(labels[i], kBackdropLabel,
                         [&](int x, int y) { opaque += pixelAt(cut, x, y)[3] != 0; });
            // The outline of the parts that are not green is the key's: where they meet the backdrop away
            // from any green part, nothing solid keeps more green than the key leaves in the pixels it does
            // not thin.
            qsizetype tinted = 0;
            for (int y = 1; y < size.height() - 1; ++y) {
                for (int x = 1; x < size.width() - 1; ++x) {
                    bool backdropNear = false;
                    bool greenNear = false;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            const uchar label = labels[i].constScanLine(y + dy)[x + dx];
                            backdropNear |= label == kBackdropLabel;
                            greenNear |= label == kGreenLabel;
                        }
                    }
                    const Rgba px = pixelAt(cut, x, y);
                    tinted += labels[i].constScanLine(y)[x] == kPlainLabel && backdropNear && !greenNear &&
                              px[3] >= kSolidAlpha && px[1] - std::max(px[0], px[2]) > 18;
                }
            }
            EXPECT_EQ(lost, 0) << c.name << ": green pixels lost in frame " << i;
            EXPECT_EQ(opaque, 0) << c.name << ": backdrop pixels left in frame " << i;
            EXPECT_EQ(tinted, 0) << c.name << ": tinted outline pixels in frame " << i;
        }
    }
}
