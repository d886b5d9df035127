/*
 * Compares the pictures and data URLs made from a photo with sizes, colours and edge positions
 * worked out by hand. A test paints a picture, saves it in a temporary folder, passes the path and
 * a fake subject lift to the code under test, then decodes the returned bytes and probes single
 * pixels on both sides of an expected edge. The later tests run the command modes, which write
 * files, and compare their report text with what is on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "generation/PetImageMaker.h"
#include "generation/Pixels.h"
#include "platform/SubjectLift.h"
#include "support/FakeSubjectLift.h"

using namespace orvik;
using namespace orvik::PetImageMaker;
using namespace orvik::test;

namespace {

constexpr Rgba kReferenceRed{200, 30, 30, 255};

// EXPECT is used because ASSERT cannot stand in a function that returns a value. An absent result
// is reported and becomes a null image, so no empty optional is read.
QImage decoded(const std::optional<QByteArray>& bytes) {
    EXPECT_TRUE(bytes.has_value());
    return QImage::fromData(bytes.value_or(QByteArray()));
}

QImage uploadOf(const std::optional<QString>& url) {
    EXPECT_TRUE(url.has_value());
    const QString prefix = QStringLiteral("data:image/jpeg;base64,");
    EXPECT_TRUE(url.value_or(QString()).startsWith(prefix));
    return QImage::fromData(QByteArray::fromBase64(url.value_or(QString()).mid(prefix.size()).toLatin1()),
                            "JPEG");
}

// Owns a temporary folder that is deleted with the object, so a path from it is good only while
// the object lives.
class Pictures {
public:
    // Saved as PNG at `dpi`.
    QString save(const QString& name, const QImage& image, double dpi = 72) {
        QImage copy = image;
        // Qt keeps resolution in whole dots per metre: 72 dpi is 72 × 100 / 2.54 = 2834.6, stored
        // as 2835, and 144 dpi is 5669.
        copy.setDotsPerMeterX(int(std::lround(dpi * 100 / 2.54)));
        copy.setDotsPerMeterY(int(std::lround(dpi * 100 / 2.54)));
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(copy.save(path, "PNG"));
        return path;
    }
    QString text(const QString& name, const QByteArray& bytes) {
        QFile file(dir_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// A red block of `subject` size at (40, 30) of a grey picture; the fake lift finds exactly the block.
struct Subject {
    explicit Subject(QSize size) : lift(QRegion(QRect(QPoint(40, 30), size))) {
        // Margins are 40 at each side and 30 above and below. The painted block must match the
        // region given to `lift`, or the edge positions expected in the tests no longer hold.
        QImage image = filled(size.width() + 80, size.height() + 60, kGrey);
        fillRect(image, QRect(QPoint(40, 30), size), kReferenceRed);
        path = pictures.save(QStringLiteral("subject.png"), image);
    }
    Pictures pictures;
    FakeSubjectLift lift;
    QString path;
};

// Whether a row (or column) of alpha values is clear, partly covered or solid at the given positions.
enum Cover { clear, part, solid };

// Only the exact ends count as clear or solid; an alpha from 1 to 254 is `part`, however faint.
Cover coverAt(const QImage& image, int x, int y) {
    const int alpha = pixelAt(image, x, y)[3];
    return alpha == 0 ? clear : alpha == 255 ? solid : part;
}

}  // namespace

TEST(PetImageMakerReferenceTest, NeutralFrameCentresTheSubjectAt70PercentOnOpaqueBlack) {
    Subject subject(QSize(500, 500));
    const QImage frame = decoded(neutralFrame(subject.lift, subject.path, 1024));
    ASSERT_EQ(frame.size(), QSize(1024, 1024));
    EXPECT_EQ(subject.lift.calls.loadRelaxed(), 1);
    // 500 × 500 scaled by 1.4336 to 716.8 at (153.6, 153.6): 153 and 870 are shared with the black.
    const QImage alpha = frame.convertToFormat(QImage::Format_Alpha8);
    // Blending the subject's soft edges must leave the frame opaque. The assertion stops at the
    // first bad row instead of reporting up to 1024.
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar* row = alpha.constScanLine(y);
        ASSERT_EQ(std::count(row, row + alpha.width(), uchar(255)), alpha.width()) << y;
    }
    EXPECT_EQ(pixelAt(frame, 152, 512), kBlack);
    EXPECT_EQ(pixelAt(frame, 154, 512), kReferenceRed);
    EXPECT_EQ(pixelAt(frame, 869, 512), kReferenceRed);
    EXPECT_EQ(pixelAt(frame, 871, 512), kBlack);
    EXPECT_EQ(pixelAt(frame, 512, 152), kBlack);
    EXPECT_EQ(pixelAt(frame, 512, 154), kReferenceRed);
    EXPECT_EQ(pixelAt(frame, 512, 871), kBlack);
    // The subject starts at 153.6 and covers about 0.4 of pixel 153, so red lands near 0.4 × 200 =
    // 80. Any value strictly between black and full red passes, which leaves room for rounding.
    const Rgba edge = pixelAt(frame, 153, 512);
    EXPECT_GT(edge[0], 0);
    EXPECT_LT(edge[0], kReferenceRed[0]);
}

TEST(PetImageMakerReferenceTest, WithoutASubjectTheWholePictureIsUsed) {
    Subject subject(QSize(500, 500));  // a 580 × 560 grey picture with a red block
    // Finding no subject is no failure: the grey border then counts as content too. The longer
    // side sets the scale, 716.8 / 580 = 1.236.
    const QImage frame = decoded(neutralFrame(NoSubjectLift(), subject.path, 1024));
    // 580 wide → 716.8: from 153.6 across, 560 high → 692.06: from 165.97 down.
    EXPECT_EQ(pixelAt(frame, 156, 168), kGrey);
    EXPECT_EQ(pixelAt(frame, 512, 164), kBlack);
    const QImage sprite = decoded(makeSprite(NoSubjectLift(), subject.path, 320));
    EXPECT_EQ(coverAt(sprite, 160, 160), solid);
    EXPECT_EQ(pixelAt(sprite, 20, 160), kGrey);  // 580 → 294.4 wide from 12.8
}

TEST(PetImageMakerReferenceTest, SpriteFitsTheSubjectAt92PercentOnClear) {
    Subject subject(QSize(100, 400));
    // The longer side sets the scale: 320 × 0.92 / 400 = 0.736. The margins are (320 − 73.6) / 2 =
    // 123.2 and (320 − 294.4) / 2 = 12.8.
    const QImage sprite = decoded(makeSprite(subject.lift, subject.path, 320));
    ASSERT_EQ(sprite.size(), QSize(320, 320));
    // Scaled by 0.736 to 73.6 × 294.4 at (123.2, 12.8).
    const std::pair<int, Cover> across[] = {{122, clear}, {123, part}, {124, solid},
                                            {195, solid}, {196, part}, {197, clear}};
    // Row 160 crosses the middle of the subject. Its right edge is at 123.2 + 73.6 = 196.8, so
    // pixel 196 is covered for 0.8 and 197 not at all.
    for (const auto& [x, cover] : across) {
        EXPECT_EQ(coverAt(sprite, x, 160), cover) << x;
    }
    const std::pair<int, Cover> down[] = {{11, clear},  {12, part},  {13, solid},
                                          {306, solid}, {307, part}, {308, clear}};
    for (const auto& [y, cover] : down) {
        EXPECT_EQ(coverAt(sprite, 160, y), cover) << y;
    }
    EXPECT_EQ(pixelAt(sprite, 160, 160), kReferenceRed);
    EXPECT_EQ(pixelAt(sprite, 5, 5), kClear);
}

TEST(PetImageMakerReferenceTest, AvatarPutsTheToned96PixelSubjectInATealGlow) {
    // The scale is 96 / 200 = 0.48, and the offsets (120 − 96) / 2 = 12 and (120 − 48) / 2 = 36
    // are whole. The subject therefore ends exactly between pixels, and its neighbours show glow
    // alone.
    Subject subject(QSize(200, 100));
    const QImage avatar = decoded(makeAvatar(subject.lift, subject.path));
    ASSERT_EQ(avatar.size(), QSize(120, 120));
    // 96 × 48 at x 12 to 108, y 36 to 84; the glow reaches 16 beyond it (cut at the canvas sides).
    for (const auto& [x, y] : {std::pair{12, 60}, {107, 60}, {60, 36}, {60, 83}}) {
        EXPECT_EQ(coverAt(avatar, x, y), solid) << x << "," << y;
    }
    // Row 21 is just inside the glow, which begins at 36 − 16 = 20. Column 0 still has glow
    // because the left reach, 12 − 16 = −4, lies beyond the canvas.
    for (const auto& [x, y] : {std::pair{11, 60}, {108, 60}, {60, 35}, {60, 84}, {0, 60}, {60, 21}}) {
        EXPECT_EQ(coverAt(avatar, x, y), part) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{60, 19}, {60, 100}, {0, 0}}) {
        EXPECT_EQ(coverAt(avatar, x, y), clear) << x << "," << y;
    }
    // Toned: saturation 1.1 about the luma, then brightness + 0.02, takes (200, 30, 30) to (218, 31, 31).
    const Rgba inside = pixelAt(avatar, 60, 60);
    // Brightness adds 0.02 × 255, about 5, so saturation alone brings red to about 213 and the
    // other two to about 26. The tolerance of 1 absorbs rounding.
    EXPECT_NEAR(inside[0], 218, 1);
    EXPECT_NEAR(inside[1], 31, 1);
    EXPECT_NEAR(inside[2], 31, 1);
    // The glow is teal: more green and blue than red.
    const QColor glow = QColor::fromRgba(avatar.pixel(60, 30));
    EXPECT_GT(glow.green(), glow.red());
    EXPECT_GT(glow.blue(), glow.red());
}

TEST(PetImageMakerReferenceTest, UploadSizeFollowsThePointSize) {
    Pictures pictures;
    struct Case {
        QSize pixels;
        double dpi;
        QSize jpeg;
    };
    // A short side under 512 is raised to it: 200 × 2.56 = 512 takes 300 to 768. A long side over
    // 2048 is brought down to it. Where both limits apply the proportions are lost, as with 5000 ×
    // 400. At 144 dpi, 1000 × 800 pixels are 500 × 400 points, and 512 / 400 = 1.28 gives 640 ×
    // 512.
    const Case cases[] = {
        {{300, 200}, 72, {768, 512}},     {{100, 100}, 72, {512, 512}},   {{511, 1000}, 72, {512, 1002}},
        {{3000, 2000}, 72, {2048, 1365}}, {{5000, 400}, 72, {2048, 512}}, {{1000, 800}, 72, {1000, 800}},
        {{600, 5000}, 72, {512, 2048}},   {{1000, 800}, 144, {640, 512}},
    };
    for (const Case& c : cases) {
        const QString path = pictures.save(QStringLiteral("p.png"),
                                           filled(c.pixels.width(), c.pixels.height(), kReferenceRed), c.dpi);
        const std::optional<QString> url = editReadyDataURL(path);
        EXPECT_FALSE(url.value_or(QString()).contains(QLatin1Char('\n')));
        EXPECT_EQ(uploadOf(url).size(), c.jpeg)
            << c.pixels.width() << "x" << c.pixels.height() << "@" << c.dpi;
    }
}

TEST(PetImageMakerReferenceTest, UploadFlattensTransparencyOnWhite) {
    Pictures pictures;
    // JPEG has no alpha, so clear areas need a colour before encoding. A side of 600 lies between
    // 512 and 2048, so nothing is scaled and the block stays at 200 to 399.
    QImage image = filled(600, 600, kClear);
    fillRect(image, QRect(200, 200, 200, 200), kReferenceRed);
    const QImage jpeg = uploadOf(editReadyDataURL(pictures.save(QStringLiteral("clear.png"), image)));
    ASSERT_EQ(jpeg.size(), QSize(600, 600));
    for (const QColor& corner : {jpeg.pixelColor(5, 5), jpeg.pixelColor(594, 594)}) {
        EXPECT_GE(std::min({corner.red(), corner.green(), corner.blue()}), 250);
    }
    const QColor centre = jpeg.pixelColor(300, 300);
    EXPECT_NEAR(centre.red(), kReferenceRed[0], 8);
    EXPECT_NEAR(centre.green(), kReferenceRed[1], 8);
}

TEST(PetImageMakerReferenceTest, UploadRecompressesAbove9MBAndRefusesAbove10MB) {
    Pictures pictures;
    const QString path = pictures.save(QStringLiteral("p.png"), filled(600, 600, kReferenceRed));
    struct Case {
        const char* what;
        std::optional<qsizetype> first;   // quality 85
        std::optional<qsizetype> second;  // quality 65
        std::optional<qsizetype> sent;
        int encodes;
    };
    // Both limits are inclusive, and one byte more changes the outcome. They apply to the JPEG
    // bytes, not to the base64 text, which is a third longer. In `first` and `second`, nullopt
    // means that encode fails.
    const Case cases[] = {
        {"at 9,000,000 the first stays", 9'000'000, 10, 9'000'000, 1},
        {"above it the second replaces it", 9'000'001, 10, 10, 2},
        {"a failed second keeps the first", 9'000'001, std::nullopt, 9'000'001, 2},
        {"10,000,000 after both is sent", 10'000'001, 10'000'000, 10'000'000, 2},
        {"10,000,001 after both is not", 10'000'001, 10'000'001, std::nullopt, 2},
        {"no first, nothing", std::nullopt, 10, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        int encodes = 0;
        const auto url = editReadyDataURL(path, [&](const QImage& image, int quality) {
            ++encodes;
            EXPECT_EQ(image.size(), QSize(600, 600));
            // A quality other than 85 or 65 gives size 0, which is a value and not a failure, so
            // an unexpected step yields an empty array and trips the checks below.
            const std::optional<qsizetype> size = quality == 85 ? c.first : quality == 65 ? c.second : 0;
            return size ? std::optional(QByteArray(*size, char(quality))) : std::nullopt;
        });
        EXPECT_EQ(encodes, c.encodes) << c.what;
        // Both must agree before `*c.sent` is read below, or an empty optional would be
        // dereferenced.
        ASSERT_EQ(url.has_value(), c.sent.has_value()) << c.what;
        if (url) {
            const QByteArray jpeg = QByteArray::fromBase64(url->mid(23).toLatin1());
            EXPECT_EQ(jpeg.size(), *c.sent) << c.what;
        }
    }
}

TEST(PetImageMakerReferenceTest, WhatIsNoPictureGivesNothing) {
    Pictures pictures;
    // The region is not empty, so the refusals below cannot come from a lift that found nothing.
    const FakeSubjectLift lift{QRegion(0, 0, 10, 10)};
    for (const QString& path : {pictures.text(QStringLiteral("notes.png"), "not a picture"),
                                pictures.path(QStringLiteral("missing.png"))}) {
        EXPECT_FALSE(neutralFrame(lift, path, 1024));
        EXPECT_FALSE(editReadyDataURL(path));
        EXPECT_FALSE(makeAvatar(lift, path));
        EXPECT_FALSE(makeSprite(lift, path, 320));
    }
    const QString fine = pictures.save(QStringLiteral("fine.png"), filled(20, 20, kReferenceRed));
    // The file is readable, so the side alone is refused. NaN compares false with every number, so
    // it passes a guard that only looks for sides too small or too large.
    for (const double side : {0.0, -5.0, std::nan(""), kMaxCanvas + 1}) {
        EXPECT_FALSE(neutralFrame(lift, fine, side)) << side;
        EXPECT_FALSE(makeSprite(lift, fine, side)) << side;
    }
}

TEST(PetImageMakerReferenceTest, ModeLinesReportTheBytesWritten) {
    Subject subject(QSize(60, 40));
    const QString out = subject.pictures.path(QStringLiteral("out.png"));
    struct Case {
        QString line;
        const char* prefix;
        const char* unit;
        QSize size;
    };
    // A braced list is evaluated from left to right, so the three modes run here in this order,
    // each over the same file. The sprite mode's third argument must not change its line.
    const Case cases[] = {
        {avatarModeLine({subject.path, out}, subject.lift).text, "[AVATAR] wrote ", " bytes)\n",
         QSize(120, 120)},
        {spriteModeLine({subject.path, out, "ignored"}, subject.lift).text, "[SPRITE] wrote ", " bytes)\n",
         QSize(320, 320)},
        {neutralModeLine({subject.path, out}, subject.lift).text, "[NEUTRAL] wrote ", "b)\n",
         QSize(1024, 1024)},
    };
    for (const Case& c : cases) {
        // Each case wrote `out` before the next one replaced it: check the line, then the size named in it.
        EXPECT_TRUE(c.line.startsWith(QString::fromLatin1(c.prefix) + out + " (")) << c.line.toStdString();
        EXPECT_TRUE(c.line.endsWith(QString::fromLatin1(c.unit))) << c.line.toStdString();
    }
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Only the neutral frame is still on disk, so its byte count alone can be compared exactly.
    EXPECT_EQ(cases[2].line, "[NEUTRAL] wrote " + out + " (" + QString::number(written.size()) + "b)\n");
    EXPECT_EQ(QImage(out).size(), QSize(1024, 1024));

    const QString missing = subject.pictures.path(QStringLiteral("none.png"));
    EXPECT_EQ(avatarModeLine({missing, out}, subject.lift).text, "[AVATAR] failed\n");
    EXPECT_EQ(spriteModeLine({missing, out}, subject.lift).text, "[SPRITE] failed\n");
    EXPECT_EQ(neutralModeLine({missing, out}, subject.lift).text, "[NEUTRAL] failed\n");
}

namespace {

// A grey 100 × 80 photo whose subject is the red square where the fake lift finds it.
QImage framePhoto() {
    // This square must match the QRegion(40, 30, 20, 20) of the tests below, or the lifted frame
    // shows grey.
    QImage photo = filled(100, 80, kGrey);
    fillRect(photo, QRect(40, 30, 20, 20), kReferenceRed);
    return photo;
}

}  // namespace

TEST(PetImageMakerReferenceTest, MakeFramesLiftsEveryPngOfTheFolder) {
    Pictures pictures;
    const QString source = pictures.path(QStringLiteral("in"));
    const QString out = pictures.path(QStringLiteral("out/deeper"));
    ASSERT_TRUE(QDir().mkpath(source));
    const QImage photo = framePhoto();
    ASSERT_TRUE(photo.save(source + "/b.png"));
    ASSERT_TRUE(filled(30, 30, kGrey).save(source + "/a.png"));  // the lift finds nothing here
    ASSERT_TRUE(photo.save(source + "/c.PNG"));                  // not a ".png" name
    QFile broken(source + "/d.png");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("no picture");
    broken.close();

    const FakeSubjectLift lift{QRegion(40, 30, 20, 20)};
    const ModeReport made = makeFramesModeLine({source, out}, lift);
    // Three names end in `.png`: a, b and d. Only b gives a frame, since a has no subject and d
    // does not decode; neither of them fails the mode.
    EXPECT_EQ(made.text, "[FRAMES] 1/3 → " + out + "\n");
    EXPECT_TRUE(made.ok);
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"b.png"});
    const QImage frame(out + "/b.png");
    // The frame is not cropped: it keeps the photo's size and the subject's place in it.
    ASSERT_EQ(frame.size(), QSize(100, 80));
    EXPECT_EQ(pixelAt(frame, 50, 40), kReferenceRed);
    EXPECT_EQ(pixelAt(frame, 5, 5), kClear);

    // A folder that gives no frame makes nothing, and the mode fails.
    const ModeReport none = makeFramesModeLine({pictures.path("nowhere"), out}, lift);
    EXPECT_EQ(none.text, "[FRAMES] 0/0 → " + out + "\n");
    EXPECT_FALSE(none.ok);
}

// A frame that cannot be written (here a folder stands where it goes; permissions would not stop root) is
// reported as such and not counted, and the mode fails; so does an output folder that cannot be made.
TEST(PetImageMakerReferenceTest, MakeFramesReportsFramesItCouldNotWrite) {
    Pictures pictures;
    const QString source = pictures.path(QStringLiteral("in"));
    const QString out = pictures.path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(source));
    const QImage photo = framePhoto();
    ASSERT_TRUE(photo.save(source + "/b.png"));
    ASSERT_TRUE(photo.save(source + "/c.png"));
    ASSERT_TRUE(QDir().mkpath(out + "/b.png"));
    const FakeSubjectLift lift{QRegion(40, 30, 20, 20)};

    const ModeReport made = makeFramesModeLine({source, out}, lift);
    EXPECT_FALSE(made.ok);
    // The failure line comes before the summary, and one blocked frame does not stop the other
    // from being written.
    EXPECT_EQ(made.text, "[FRAMES] cannot write " + out + "/b.png\n[FRAMES] 1/2 → " + out + "\n");
    EXPECT_TRUE(QImage(out + "/c.png").size() == QSize(100, 80));

    // An ordinary file cannot have a folder beneath it, so creating the output folder fails for
    // root as well.
    QFile blocker(pictures.path(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ModeReport nowhere = makeFramesModeLine({source, blocker.fileName() + "/out"}, lift);
    EXPECT_FALSE(nowhere.ok);
    EXPECT_EQ(nowhere.text, "[FRAMES] cannot create " + blocker.fileName() + "/out\n");
}
