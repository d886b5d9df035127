#include "generation/PetImageMaker.h"

#include <gtest/gtest.h>

#include <random>

#include "generation/Pixels.h"
#include "support/FakeSubjectLift.h"

using namespace orvik;
using namespace orvik::PetImageMaker;
using namespace orvik::test;

namespace {

constexpr Rgba kRed{200, 30, 30, 255};

AlphaMask maskOf(const QImage& image) {
    std::optional<AlphaMask> mask = alphaPixels(image);
    EXPECT_TRUE(mask.has_value());
    return mask.value_or(AlphaMask{});
}

// The zone as the slow definition has it: a clipped (2R + 1)-square stamped around every solid pixel.
std::vector<quint8> stampedZone(const AlphaMask& mask, int radius) {
    std::vector<quint8> zone(mask.pixels.size(), 0);
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            if (mask.pixels[std::size_t(y * mask.width + x)] < kSolidAlpha) {
                continue;
            }
            for (int sy = std::max(0, y - radius); sy <= std::min(mask.height - 1, y + radius); ++sy) {
                for (int sx = std::max(0, x - radius); sx <= std::min(mask.width - 1, x + radius); ++sx) {
                    zone[std::size_t(sy * mask.width + sx)] = 1;
                }
            }
        }
    }
    return zone;
}

// The image with its islands below `ratio` of the largest cleared, as the slow definition has it: every
// island flooded pixel by pixel from its first pixel, along rows and columns.
QImage floodedFragmentsCleared(QImage image, double ratio, int least) {
    const int width = image.width();
    const int height = image.height();
    std::vector<int> island(std::size_t(width * height), -1);
    std::vector<int> sizes;
    auto inside = [&](int x, int y) { return pixelAt(image, x, y)[3] >= least; };
    for (int start = 0; start < width * height; ++start) {
        if (island[std::size_t(start)] >= 0 || !inside(start % width, start / width)) {
            continue;
        }
        const int label = int(sizes.size());
        sizes.push_back(0);
        std::vector<int> stack{start};
        island[std::size_t(start)] = label;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            ++sizes.back();
            const int x = at % width;
            const int y = at / width;
            for (const auto& [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
                if (nx >= 0 && ny >= 0 && nx < width && ny < height &&
                    island[std::size_t(ny * width + nx)] < 0 && inside(nx, ny)) {
                    island[std::size_t(ny * width + nx)] = label;
                    stack.push_back(ny * width + nx);
                }
            }
        }
    }
    if (sizes.size() > 1) {
        const int largest = *std::max_element(sizes.begin(), sizes.end());
        for (int i = 0; i < width * height; ++i) {
            if (island[std::size_t(i)] >= 0 && sizes[std::size_t(island[std::size_t(i)])] < ratio * largest) {
                setPixel(image, i % width, i / width, kClear);
            }
        }
    }
    return image;
}

}  // namespace

TEST(PetImageMakerTest, AlphaPixelsReadsTheAlphaOfEveryPixelRowByRow) {
    QImage image = filled(3, 2, kClear);
    setPixel(image, 2, 0, {10, 10, 10, 128});
    setPixel(image, 0, 1, kRed);
    const std::optional<AlphaMask> mask = alphaPixels(image);
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->width, 3);
    EXPECT_EQ(mask->height, 2);
    EXPECT_EQ(mask->pixels, (std::vector<quint8>{0, 0, 128, 255, 0, 0}));
    EXPECT_FALSE(alphaPixels(QImage()).has_value());
}

TEST(PetImageMakerTest, ProtectRadiusFollowsTheShortSide) {
    struct Case {
        int width, height, radius;
    };
    for (const Case& c : {Case{720, 1280, 5}, Case{200, 200, 2}, Case{383, 2000, 2}, Case{512, 512, 4},
                          Case{1024, 1536, 8}, Case{1, 1, 2}}) {
        EXPECT_EQ(protectRadius(c.width, c.height), c.radius) << c.width << "x" << c.height;
    }
}

TEST(PetImageMakerTest, ProtectedZoneEqualsStampedSquaresOnRandomMasks) {
    // Radii about each power of two (a row's zone is built by doubling windows) and past 127 (a count per
    // column fits a byte up to there).
    std::mt19937 random(28);
    for (const QSize size : {QSize(1, 1), QSize(7, 5), QSize(5, 7), QSize(40, 23), QSize(64, 64),
                             QSize(301, 3), QSize(3, 290)}) {
        for (const double density : {0.0, 0.01, 0.1, 0.5, 1.0}) {
            AlphaMask mask{std::vector<quint8>(std::size_t(size.width() * size.height())), size.width(),
                           size.height()};
            std::bernoulli_distribution solid(density);
            std::uniform_int_distribution<int> below(0, kSolidAlpha - 1);
            std::uniform_int_distribution<int> above(kSolidAlpha, 255);
            for (quint8& byte : mask.pixels) {
                byte = quint8(solid(random) ? above(random) : below(random));
            }
            for (const int radius : {0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 31, 32, 127, 128, 140}) {
                EXPECT_EQ(protectedZone(mask, radius), stampedZone(mask, radius))
                    << size.width() << "x" << size.height() << " density " << density << " radius " << radius;
            }
        }
    }
    // One solid pixel at the end of a long row or column: a wide square reaches exactly its radius.
    for (const QSize size : {QSize(301, 2), QSize(2, 301)}) {
        AlphaMask mask{std::vector<quint8>(std::size_t(size.width() * size.height()), 0), size.width(),
                       size.height()};
        mask.pixels.front() = 255;
        for (const int radius : {126, 127, 128, 140}) {
            EXPECT_EQ(protectedZone(mask, radius), stampedZone(mask, radius))
                << size.width() << "x" << size.height() << " radius " << radius;
        }
    }
}

TEST(PetImageMakerTest, BorderRemovalNeedsAMaskOfTheImagesSize) {
    QImage image = filled(10, 10, kClear);
    fillRect(image, QRect(0, 0, 10, 1), kGrey);
    EXPECT_FALSE(dropBorderBackground(image, std::nullopt).has_value());
    const AlphaMask narrower = maskOf(filled(9, 10, kClear));
    EXPECT_FALSE(dropBorderBackground(image, narrower).has_value());
    EXPECT_TRUE(dropBorderBackground(image, maskOf(filled(10, 10, kClear))).has_value());
}

TEST(PetImageMakerTest, BorderRemovalGivesNothingWhenItWouldClearNoneOrAlmostAll) {
    const AlphaMask noSubject = maskOf(filled(10, 10, kClear));
    struct Case {
        int opaque;
        bool result;
    };
    // 100 pixels: clearing 92 or more means the mask missed the subject.
    for (const Case& c : {Case{92, false}, Case{91, true}, Case{0, false}}) {
        QImage image = filled(10, 10, kClear);
        for (int i = 0; i < c.opaque; ++i) {
            setPixel(image, i % 10, i / 10, kGrey);
        }
        const std::optional<QImage> result = dropBorderBackground(image, noSubject);
        ASSERT_EQ(result.has_value(), c.result) << c.opaque;
        if (result) {
            EXPECT_EQ(pixelAt(*result, 0, 0), kClear);
        }
    }
    // Everything opaque lies inside the zone: nothing to clear.
    const QImage image = filled(10, 10, kGrey);
    EXPECT_FALSE(dropBorderBackground(image, maskOf(image)).has_value());
}

TEST(PetImageMakerTest, BorderRemovalSparesASubjectOnTheBorderAndEnclosedGaps) {
    // A grey leftover backdrop around a red subject that stands on the bottom edge, and a red ring whose
    // hole lies outside the zone but cannot be reached from the border.
    QImage image = filled(60, 60, kGrey);
    QImage subject = filled(60, 60, kClear);
    for (QImage* target : {&image, &subject}) {
        fillRect(*target, QRect(QPoint(15, 40), QPoint(24, 59)), kRed);
        fillRect(*target, QRect(QPoint(30, 5), QPoint(50, 25)), kRed);
        fillRect(*target, QRect(QPoint(33, 8), QPoint(47, 22)), kGrey);
    }
    fillRect(subject, QRect(QPoint(33, 8), QPoint(47, 22)), kClear);

    const std::optional<QImage> result = dropBorderBackground(image, maskOf(subject));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(pixelAt(*result, 0, 0), kClear);
    EXPECT_EQ(pixelAt(*result, 12, 59), kClear);
    EXPECT_EQ(pixelAt(*result, 13, 59), kGrey) << "within the zone";
    EXPECT_EQ(pixelAt(*result, 15, 59), kRed);
    EXPECT_EQ(pixelAt(*result, 20, 45), kRed);
    EXPECT_EQ(pixelAt(*result, 40, 15), kGrey) << "enclosed gap";
    EXPECT_EQ(pixelAt(*result, 55, 15), kClear);
}

TEST(PetImageMakerTest, FragmentRemovalClearsRegionsBelowTheRatioOfTheLargest) {
    struct Case {
        int fortyPixels;  // regions of 40 and 50 pixels beside the figure
        int fiftyPixels;
    };
    // The figure has 1000 pixels; with minRatio 0.05 a region needs 50.
    for (const Case& c : {Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
        QImage image = filled(80, 40, kClear);
        fillRect(image, QRect(0, 0, 40, 25), kRed);
        if (c.fortyPixels) {
            fillRect(image, QRect(50, 0, 8, 5), kGrey);
        }
        if (c.fiftyPixels) {
            fillRect(image, QRect(50, 10, 10, 5), kGrey);
        }
        const std::optional<QImage> result = dropFloatingFragments(image, 0.05);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(pixelAt(*result, 0, 0), kRed);
        EXPECT_EQ(pixelAt(*result, 50, 0), kClear);
        EXPECT_EQ(pixelAt(*result, 50, 10), c.fiftyPixels ? kGrey : kClear);
        if (!c.fortyPixels) {
            EXPECT_EQ(result->cacheKey(), image.cacheKey()) << "nothing to clear gives the input itself";
        }
    }
}

TEST(PetImageMakerTest, FragmentRemovalJoinsOnlySidesAndSolidPixels) {
    QImage image = filled(80, 40, kClear);
    fillRect(image, QRect(0, 0, 40, 25), kRed);
    setPixel(image, 40, 25, kRed);  // touches the figure's corner only
    const std::optional<QImage> result = dropFloatingFragments(image, 0.05);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(pixelAt(*result, 40, 25), kClear);

    // Half-transparent pixels belong to no region, however large, so nothing is cleared.
    QImage faint = filled(80, 40, kClear);
    fillRect(faint, QRect(0, 0, 40, 25), kRed);
    fillRect(faint, QRect(50, 0, 2, 2), {60, 60, 60, 128});
    const std::optional<QImage> kept = dropFloatingFragments(faint, 0.05);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->cacheKey(), faint.cacheKey());
}

TEST(PetImageMakerTest, FragmentRemovalWithAJoinAlphaKeepsAPartJoinedByItsOwnBlur) {
    // A hand of 40 solid pixels beside a figure of 1000, joined to it by a trail of the given alpha: the
    // trail of a fast swing. With minRatio 0.05 the hand alone is a fragment.
    struct Case {
        int trailAlpha;
        int joinAlpha;
        bool handKept;
    };
    for (const Case& c : {Case{60, 48, true}, Case{60, kSolidAlpha, false}, Case{30, 48, false}}) {
        QImage image = filled(80, 40, kClear);
        fillRect(image, QRect(0, 0, 40, 25), kRed);
        const auto a = uchar(c.trailAlpha);
        fillRect(image, QRect(40, 10, 10, 2), {a, a, a, a});
        fillRect(image, QRect(50, 8, 8, 5), kGrey);
        const std::optional<QImage> result = dropFloatingFragments(image, 0.05, c.joinAlpha);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(pixelAt(*result, 0, 0), kRed);
        EXPECT_EQ(pixelAt(*result, 54, 10), c.handKept ? kGrey : kClear)
            << "trail " << c.trailAlpha << ", join " << c.joinAlpha;
        EXPECT_EQ(pixelAt(*result, 45, 10)[3], a) << "the trail belongs to the figure's region, or to none";
    }
}

TEST(PetImageMakerTest, FaintSpecksGoAndTheFaintFringeOfAPartStays) {
    // A figure of 1000 solid pixels and, around it, pixels fainter than the join alpha (24 here, as a
    // matte's cut-out has them). A speck is small, faint and more than a few pixels from the figure; a faint
    // part joined to the figure, or broken off it by a pixel or two, is its own.
    constexpr int kJoin = 24;
    const Rgba faint{12, 12, 12, 12};
    QImage image = filled(120, 60, kClear);
    fillRect(image, QRect(0, 0, 40, 25), kRed);
    // A trail, 1 pixel wide and 50 long, leaving the figure's side: broken in two places by 1 and 2 pixels.
    fillRect(image, QRect(40, 12, 50, 1), faint);
    setPixel(image, 55, 12, kClear);
    setPixel(image, 70, 12, kClear);
    setPixel(image, 71, 12, kClear);
    // A fringe of single faint pixels two pixels below the figure, every third column.
    for (int x = 0; x < 40; x += 3) {
        setPixel(image, x, 27, faint);
    }
    // Specks: faint pixels 12 and more pixels from everything else, one with a solid core of its own.
    fillRect(image, QRect(100, 2, 3, 3), faint);
    setPixel(image, 101, 3, {47, 47, 47, 47});
    fillRect(image, QRect(10, 45, 4, 2), faint);
    setPixel(image, 12, 50, faint);
    // A faint region as large as an island must be (5 % of the figure) is no speck, however far.
    fillRect(image, QRect(60, 40, 10, 5), faint);

    const std::optional<QImage> result = dropFloatingFragments(image, 0.05, kJoin, FaintSpecks::cleared);
    ASSERT_TRUE(result.has_value());
    for (const QPoint at :
         {QPoint(45, 12), QPoint(60, 12), QPoint(89, 12), QPoint(0, 27), QPoint(39, 27), QPoint(65, 42)}) {
        EXPECT_EQ(pixelAt(*result, at.x(), at.y()), pixelAt(image, at.x(), at.y()))
            << "kept at " << at.x() << "," << at.y();
    }
    for (const QPoint at : {QPoint(100, 2), QPoint(101, 3), QPoint(10, 45), QPoint(12, 50)}) {
        EXPECT_EQ(pixelAt(*result, at.x(), at.y()), kClear) << "speck at " << at.x() << "," << at.y();
    }
    EXPECT_EQ(pixelAt(*result, 20, 10), kRed);
    QImage inPlace = image.copy();
    EXPECT_TRUE(clearFloatingFragments(inPlace, 0.05, kJoin, FaintSpecks::cleared));
    EXPECT_EQ(inPlace, *result);

    // Kept as they are where faint pixels are asked to stay, and where no island gives a measure.
    const std::optional<QImage> kept = dropFloatingFragments(image, 0.05, kJoin);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(pixelAt(*kept, 12, 50), faint);
    QImage allFaint = filled(30, 30, kClear);
    fillRect(allFaint, QRect(2, 2, 3, 3), faint);
    const std::optional<QImage> none = dropFloatingFragments(allFaint, 0.05, kJoin, FaintSpecks::cleared);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->cacheKey(), allFaint.cacheKey());
}

TEST(PetImageMakerTest, FragmentRemovalFollowsIslandsThroughEveryTurn) {
    // Islands that only join further down (a U, a comb whose teeth meet at their foot, a spiral), steps that
    // share one column or only a corner, and specks of every alpha: each cleared exactly where the slow
    // flood clears it, in place as in a copy.
    QImage shapes = filled(90, 60, kClear);
    fillRect(shapes, QRect(0, 0, 30, 30), kRed);   // the largest island: 900 pixels
    fillRect(shapes, QRect(40, 0, 2, 12), kGrey);  // a U of 2 × 12 prongs on a 10 × 2 foot: 68 pixels
    fillRect(shapes, QRect(48, 0, 2, 12), kGrey);
    fillRect(shapes, QRect(40, 12, 10, 2), kGrey);
    for (int tooth = 0; tooth < 5; ++tooth) {  // a comb of five 1 × 6 teeth on a 9 × 1 back: 39 pixels
        fillRect(shapes, QRect(55 + 2 * tooth, 0, 1, 6), kGrey);
    }
    fillRect(shapes, QRect(55, 6, 9, 1), kGrey);
    for (int step = 0; step < 6; ++step) {  // two stairs whose steps share a column: 24 pixels each
        fillRect(shapes, QRect(66 + 3 * step, 20 + step, 4, 1), kGrey);
        fillRect(shapes, QRect(66 + 3 * step, 30 + step, 4, 1), kGrey);
        fillRect(shapes, QRect(66 + 4 * step, 40 + step, 4, 1),
                 kGrey);  // steps that only meet at corners: 4 each
    }
    // A spiral inwards: 75 pixels.
    const QRect spiral[] = {QRect(2, 40, 16, 1), QRect(17, 40, 1, 16), QRect(2, 55, 16, 1),
                            QRect(2, 44, 1, 12), QRect(2, 44, 12, 1),  QRect(13, 44, 1, 8)};
    for (const QRect& arm : spiral) {
        fillRect(shapes, arm, kGrey);
    }
    QImage specks = filled(70, 50, kClear);
    std::mt19937 random(5);
    for (int y = 0; y < specks.height(); ++y) {
        for (int x = 0; x < specks.width(); ++x) {
            const int alpha = random() % 100 < 45 ? 255 : int(random() % 200);
            setPixel(specks, x, y, {alpha, alpha, alpha, alpha});
        }
    }
    const struct {
        const char* what;
        const QImage& image;
        double ratio;
        int least;
    } cases[] = {
        {"shapes, an island needs 18 pixels", shapes, 0.02, kSolidAlpha},
        {"shapes, an island needs 45 pixels", shapes, 0.05, kSolidAlpha},
        {"shapes, an island needs 67.5 pixels", shapes, 0.075, kSolidAlpha},
        {"shapes, an island needs 72 pixels", shapes, 0.08, kSolidAlpha},
        {"specks, solid pixels", specks, 0.05, kSolidAlpha},
        {"specks, joined from alpha 48", specks, 0.3, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage expected = floodedFragmentsCleared(c.image, c.ratio, c.least);
        const std::optional<QImage> dropped = dropFloatingFragments(c.image, c.ratio, c.least);
        ASSERT_TRUE(dropped.has_value());
        EXPECT_EQ(*dropped, expected);
        QImage inPlace = c.image.copy();
        EXPECT_EQ(clearFloatingFragments(inPlace, c.ratio, c.least), expected != c.image);
        EXPECT_EQ(inPlace, expected);
    }
}

TEST(PetImageMakerTest, FragmentRemovalGivesTheSameImageForOneRegionOrNone) {
    QImage single = filled(20, 20, kClear);
    fillRect(single, QRect(2, 2, 3, 3), kRed);
    const QImage none = filled(20, 20, kClear);
    for (const QImage& image : {single, none}) {
        const std::optional<QImage> result = dropFloatingFragments(image, 0.05);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->cacheKey(), image.cacheKey());
    }
    EXPECT_FALSE(dropFloatingFragments(QImage(), 0.05).has_value());
}

TEST(PetImageMakerTest, LiftedFrameKeepsOnlyTheSubjectAtTheFramesSize) {
    const QImage frame = filled(30, 20, kRed);
    const FakeSubjectLift lift(QRegion(5, 4, 10, 6));
    const std::optional<QImage> lifted = transparentFrameCG(lift, frame);
    ASSERT_TRUE(lifted.has_value());
    EXPECT_EQ(lifted->size(), frame.size());
    EXPECT_EQ(lifted->format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(pixelAt(*lifted, 5, 4), kRed);
    EXPECT_EQ(pixelAt(*lifted, 4, 4), kClear);

    const std::optional<QImage> cropped = liftSubject(lift, frame, true);
    ASSERT_TRUE(cropped.has_value());
    EXPECT_EQ(cropped->size(), QSize(10, 6));

    const NoSubjectLift none;
    EXPECT_FALSE(transparentFrameCG(none, frame).has_value());
    EXPECT_FALSE(liftSubject(none, frame, true).has_value());
}
