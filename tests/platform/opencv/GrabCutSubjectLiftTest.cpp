#include <gtest/gtest.h>

#include <QAtomicInt>
#include <QPainter>
#include <QtConcurrent>
#include <random>

#include "platform/opencv/GrabCutSubjectLift.h"

using namespace orvik;

namespace {

const QColor kGreen(0, 177, 64);
const QColor kOrange(235, 150, 60);

QImage backdrop(QSize size, const QColor& colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Drawn without antialiasing, so the figure's pixels are known exactly.
void paintEllipse(QImage& image, const QRect& box, const QColor& colour) {
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(box);
}

// A figure on blocks of random muted colours, as a busy room behind a pet.
QImage texturedWith(QSize size, const QRect& square) {
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> channel(40, 170);
    QPainter painter(&image);
    for (int y = 0; y < size.height(); y += 8) {
        for (int x = 0; x < size.width(); x += 8) {
            const int grey = channel(random);
            painter.fillRect(x, y, 8, 8, QColor(grey / 2, grey, std::min(255, grey + 40)));
        }
    }
    painter.fillRect(square, QColor(230, 40, 30));
    painter.end();
    return image;
}

// Where the picture differs from its backdrop.
QRect figureBox(const QImage& image, const QColor& backdrop) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != backdrop.rgb()) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

int alphaAt(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y));
}

// The share of pixels where the lifted picture is solid (alpha 129 and up) exactly inside `truth`.
double iou(const QImage& lifted, const QRect& truth) {
    qsizetype both = 0;
    qsizetype either = 0;
    for (int y = 0; y < lifted.height(); ++y) {
        for (int x = 0; x < lifted.width(); ++x) {
            const bool solid = alphaAt(lifted, x, y) >= 129;
            const bool inside = truth.contains(x, y);
            both += solid && inside;
            either += solid || inside;
        }
    }
    return either == 0 ? 0 : double(both) / double(either);
}

// The alpha of every pixel, row after row (without the padding at the ends of the rows).
QByteArray alphaBytes(const QImage& image) {
    const QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
    QByteArray bytes;
    for (int y = 0; y < alpha.height(); ++y) {
        bytes.append(reinterpret_cast<const char*>(alpha.constScanLine(y)), alpha.width());
    }
    return bytes;
}

}  // namespace

TEST(GrabCutSubjectLift, KeepsAPatchTheBackdropEnclosesAndClearsTheBackdrop) {
    QImage image = backdrop(QSize(300, 240), kGreen);
    paintEllipse(image, QRect(90, 60, 120, 120), kOrange);
    QPainter(&image).fillRect(QRect(140, 110, 20, 20), kGreen);

    const auto lifted = GrabCutSubjectLift().lift(image, false);
    ASSERT_TRUE(lifted);
    ASSERT_EQ(lifted->size(), image.size());
    EXPECT_EQ(alphaAt(*lifted, 150, 120), 255);                                   // the green patch
    EXPECT_EQ(lifted->pixel(150, 120) & 0xFFFFFF, kGreen.rgb() & 0xFFFFFF);       // with its own colour
    EXPECT_EQ(alphaAt(*lifted, 100, 120), 255);                                   // the disc
    EXPECT_EQ(lifted->convertToFormat(QImage::Format_ARGB32).pixel(10, 10), 0u);  // transparent black
    EXPECT_NEAR(iou(*lifted, QRect(90, 60, 120, 120)), 0.785, 0.02);  // a disc fills π/4 of its box
}

TEST(GrabCutSubjectLift, FindsNothingOnABareBackdrop) {
    for (const QColor& colour : {kGreen, QColor(Qt::black), QColor(200, 200, 205)}) {
        EXPECT_FALSE(GrabCutSubjectLift().lift(backdrop(QSize(320, 200), colour), false))
            << colour.name().toStdString();
    }
}

TEST(GrabCutSubjectLift, FindsASquareOnATexturedBackground) {
    const QRect square(110, 70, 110, 100);
    const QImage image = texturedWith(QSize(330, 240), square);
    const auto lifted = GrabCutSubjectLift().lift(image, false);
    ASSERT_TRUE(lifted);
    EXPECT_GE(iou(*lifted, square), 0.9);
}

TEST(GrabCutSubjectLift, GivesTheSameMaskEveryTimeOnEveryThread) {
    // Colours everywhere, warm ones in the middle: where GrabCut's colour models start decides the cut here.
    // Large enough to be lifted on a reduced copy.
    QImage image(600, 420, QImage::Format_RGB32);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> channel(0, 255);
    QPainter painter(&image);
    for (int y = 0; y < image.height(); y += 8) {
        for (int x = 0; x < image.width(); x += 8) {
            painter.fillRect(x, y, 8, 8, QColor(channel(random), channel(random), channel(random)));
        }
    }
    for (int y = 130; y < 300; y += 4) {
        for (int x = 200; x < 400; x += 4) {
            painter.fillRect(
                x, y, 4, 4,
                QColor(150 + channel(random) % 100, channel(random) % 200, channel(random) % 120));
        }
    }
    painter.end();
    const GrabCutSubjectLift lift;
    const auto first = lift.lift(image, false);
    ASSERT_TRUE(first);
    const auto second = lift.lift(image, false);
    ASSERT_TRUE(second);
    EXPECT_EQ(alphaBytes(*second), alphaBytes(*first));
    QList<QFuture<std::optional<QImage>>> runs;
    for (int i = 0; i < 2; ++i) {
        runs << QtConcurrent::run([&] { return lift.lift(image, false); });
    }
    for (auto& run : runs) {
        const std::optional<QImage> again = run.result();
        ASSERT_TRUE(again);
        EXPECT_EQ(alphaBytes(*again), alphaBytes(*first));
    }
}

TEST(GrabCutSubjectLift, CroppedIsTheSubjectsBoxAndUncroppedThePicturesSize) {
    struct Case {
        QSize picture;
        QRect subject;
        int slack;  // the reduced copy's mask, scaled back, may blur a pixel or two over the edge
    };
    const Case cases[] = {
        {QSize(300, 240), QRect(40, 50, 170, 120), 0},
        {QSize(1200, 900), QRect(500, 200, 420, 600), 3},
    };
    for (const Case& c : cases) {
        QImage image = backdrop(c.picture, Qt::black);
        paintEllipse(image, c.subject, kOrange);
        const GrabCutSubjectLift lift;
        const auto whole = lift.lift(image, false);
        const auto cropped = lift.lift(image, true);
        ASSERT_TRUE(whole && cropped);
        EXPECT_EQ(whole->size(), c.picture);
        const QRect truth = figureBox(image, Qt::black);
        EXPECT_NEAR(cropped->width(), truth.width(), c.slack);
        EXPECT_NEAR(cropped->height(), truth.height(), c.slack);
        EXPECT_EQ(alphaAt(*cropped, cropped->width() / 2, cropped->height() / 2), 255);
    }
}

TEST(GrabCutSubjectLift, TakesAKeyingBackdropItIsToldOfAsFlat) {
    // A green that darkens towards the corners is no uniform ring, so only the backdrop test makes it flat:
    // then a second, smaller figure stays, where a photo keeps only its largest subject.
    QImage image(400, 300, QImage::Format_RGB32);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int shade = 60 + (140 * (x + y)) / (image.width() + image.height()) + noise(random);
            image.setPixel(x, y, qRgb(0, shade, shade / 3));
        }
    }
    paintEllipse(image, QRect(60, 60, 160, 180), kOrange);
    paintEllipse(image, QRect(270, 120, 70, 70), QColor(90, 60, 200));

    QAtomicInt asked;
    const GrabCutSubjectLift told([&](const QImage& picture) {
        asked.fetchAndAddRelaxed(1);
        return picture.size() == image.size();
    });
    const auto flat = told.lift(image, false);
    const auto photo = GrabCutSubjectLift().lift(image, false);
    ASSERT_TRUE(flat && photo);
    EXPECT_EQ(asked.loadRelaxed(), 1);
    EXPECT_EQ(alphaAt(*flat, 140, 150), 255);
    EXPECT_EQ(alphaAt(*flat, 305, 155), 255);
    EXPECT_EQ(alphaAt(*photo, 305, 155), 0);
}

TEST(GrabCutSubjectLift, TooSmallOrTooLargeASubjectIsNone) {
    QImage speck = backdrop(QSize(300, 300), kGreen);
    paintEllipse(speck, QRect(150, 150, 8, 8), kOrange);  // under 1 % of the picture
    QImage everything = backdrop(QSize(300, 300), kGreen);
    QPainter(&everything).fillRect(QRect(2, 2, 296, 296), kOrange);  // only the ring is backdrop
    EXPECT_FALSE(GrabCutSubjectLift().lift(speck, false));
    EXPECT_FALSE(GrabCutSubjectLift().lift(everything, false));
    EXPECT_FALSE(GrabCutSubjectLift().lift(QImage(), false));
}

TEST(GrabCutSubjectLift, LeavesTheCastShadowOfAPhotoOut) {
    // A wall above a floor of planks in one tint, lit unevenly, and a figure whose shadow falls beside its
    // foot.
    const QSize size(360, 270);
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> light(0.7, 1.3);
    std::uniform_int_distribution<int> grain(-4, 4);
    const QRect shadow(170, 175, 150, 50);
    const QRect figure(110, 50, 110, 160);
    for (int y = 0; y < size.height(); y += 10) {
        for (int x = 0; x < size.width(); x += 30) {
            const double f = light(random);
            for (int py = y; py < std::min(y + 10, size.height()); ++py) {
                for (int px = x; px < std::min(x + 30, size.width()); ++px) {
                    const double dx = (px - shadow.center().x()) / (shadow.width() / 2.0);
                    const double dy = (py - shadow.center().y()) / (shadow.height() / 2.0);
                    const double shade = dx * dx + dy * dy <= 1 ? 0.45 : 1.0;
                    const int g = grain(random);
                    if (py < 100) {
                        image.setPixel(px, py, qRgb(150 + g, 165 + g, 185 + g));
                        continue;
                    }
                    image.setPixel(px, py,
                                   qRgb(std::clamp(int(180 * f * shade) + g, 0, 255),
                                        std::clamp(int(150 * f * shade) + g, 0, 255),
                                        std::clamp(int(120 * f * shade) + g, 0, 255)));
                }
            }
        }
    }
    paintEllipse(image, figure, QColor(220, 50, 40));

    const auto lifted = GrabCutSubjectLift().lift(image, false);
    ASSERT_TRUE(lifted);
    EXPECT_LT(alphaAt(*lifted, 270, 200), 26) << "the shadow's centre";
    EXPECT_LT(alphaAt(*lifted, 300, 195), 26);
    EXPECT_EQ(alphaAt(*lifted, figure.center().x(), figure.center().y()), 255);
    EXPECT_GE(iou(*lifted, figure), 0.7);  // an ellipse fills π/4 of its box
}

TEST(GrabCutSubjectLift, KeepsPartsInGreensNearTheBackdropsOnAGrainyStill) {
    // A dim still from a small camera: grain of up to 16 levels on every pixel. The figure holds a ball 23
    // levels brighter than the backdrop and a bottle 25 levels darker, 13 and 11 ΔE from it: plainly told
    // apart from the backdrop, though both are of its hue.
    const QRect ball(228, 120, 60, 60);
    const QRect bottle(70, 150, 56, 90);
    QImage image = backdrop(QSize(400, 300), kGreen);
    paintEllipse(image, QRect(120, 60, 120, 200), kOrange);
    paintEllipse(image, ball, QColor(0, 200, 64));
    QPainter(&image).fillRect(bottle, QColor(0, 150, 40));
    std::mt19937 random(5);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random() % 33) - 16;
            const QRgb px = image.pixel(x, y);
            image.setPixel(x, y,
                           qRgb(std::clamp(qRed(px) + grain, 0, 255), std::clamp(qGreen(px) + grain, 0, 255),
                                std::clamp(qBlue(px) + grain, 0, 255)));
        }
    }

    const auto lifted = GrabCutSubjectLift().lift(image, false);
    ASSERT_TRUE(lifted);
    // Eight pixels or more in: grain takes the outline of a part this close to the backdrop either way.
    const QRegion inner[] = {QRegion(ball.adjusted(8, 8, -8, -8), QRegion::Ellipse),
                             QRegion(bottle.adjusted(8, 8, -8, -8))};
    for (const auto& [name, part] : {std::pair{"ball", inner[0]}, std::pair{"bottle", inner[1]}}) {
        int solid = 0;
        int pixels = 0;
        for (const QRect& strip : part) {
            for (int y = strip.top(); y <= strip.bottom(); ++y) {
                for (int x = strip.left(); x <= strip.right(); ++x) {
                    ++pixels;
                    solid += alphaAt(*lifted, x, y) >= 129;
                }
            }
        }
        EXPECT_GE(solid, pixels * 97 / 100) << name << ": solid pixels of " << pixels;
    }
    EXPECT_EQ(alphaAt(*lifted, 360, 40), 0) << "the backdrop";
    EXPECT_EQ(alphaAt(*lifted, 20, 280), 0) << "the backdrop";
}

TEST(GrabCutSubjectLift, ItsSubjectAlphaIsTheAlphaOfTheUncroppedLift) {
    QImage small = backdrop(QSize(300, 240), kGreen);
    paintEllipse(small, QRect(90, 60, 120, 120), kOrange);
    // Lifted on a reduced copy, its outline sharpened from the picture at full size.
    QImage large = backdrop(QSize(1280, 720), kGreen);
    paintEllipse(large, QRect(500, 150, 260, 480), kOrange);
    // A picture of its own alpha: its edge fades out and a hole lets half of the backdrop through.
    QImage faded = large.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < faded.height(); ++y) {
        for (int x = 0; x < faded.width(); ++x) {
            const int alpha = x < 700 ? 255 : std::max(0, 255 - (x - 700) / 2);
            const QRgb px = faded.pixel(x, y);
            faded.setPixel(
                x, y,
                qRgba(qRed(px), qGreen(px), qBlue(px), QRect(540, 300, 60, 60).contains(x, y) ? 128 : alpha));
        }
    }
    const struct {
        const char* what;
        QImage picture;
        GrabCutSubjectLift::BackdropTest told;
    } cases[] = {
        {"a flat backdrop", small, {}},
        {"a keying backdrop at full size", large, [](const QImage&) { return true; }},
        {"a photo", texturedWith(QSize(330, 240), QRect(110, 70, 110, 100)), {}},
        {"a picture with alpha of its own", faded, [](const QImage&) { return true; }},
        {"a bare backdrop", backdrop(QSize(320, 200), kGreen), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GrabCutSubjectLift lift(c.told);
        const std::optional<QImage> lifted = lift.lift(c.picture, false);
        const std::optional<QImage> alpha = lift.subjectAlpha(c.picture);
        ASSERT_EQ(alpha.has_value(), lifted.has_value());
        if (lifted) {
            EXPECT_EQ(alpha->format(), QImage::Format_Alpha8);
            EXPECT_EQ(alphaBytes(*alpha), alphaBytes(*lifted));
        }
    }
}
