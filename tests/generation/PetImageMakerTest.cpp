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
    std::mt19937 random(28);
    for (const QSize size : {QSize(1, 1), QSize(7, 5), QSize(5, 7), QSize(40, 23), QSize(64, 64)}) {
        for (const double density : {0.0, 0.01, 0.1, 0.5}) {
            AlphaMask mask{std::vector<quint8>(std::size_t(size.width() * size.height())), size.width(),
                           size.height()};
            std::bernoulli_distribution solid(density);
            std::uniform_int_distribution<int> below(0, kSolidAlpha - 1);
            std::uniform_int_distribution<int> above(kSolidAlpha, 255);
            for (quint8& byte : mask.pixels) {
                byte = quint8(solid(random) ? above(random) : below(random));
            }
            for (int radius = 0; radius <= 6; ++radius) {
                EXPECT_EQ(protectedZone(mask, radius), stampedZone(mask, radius))
                    << size.width() << "x" << size.height() << " density " << density << " radius " << radius;
            }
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
