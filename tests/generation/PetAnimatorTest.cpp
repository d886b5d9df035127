/*
 * Bakes small synthetic clips into folders of numbered PNG frames and checks both the pixels and
 * what is left on disk. A clip is sampled and its backdrop keyed away, and the states of one bake
 * share one crop box and one output size. New frames go into a hidden staging folder beside the
 * set and take the place of the old ones once the whole set is written, so the tests about
 * failures expect the old set untouched. bake() returns a frame count per state and can fill a map
 * of problems, whose reasons bakeModeLine() puts into its report text.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdlib>

#include "generation/PetAnimator.h"
#include "pet/OrvikSprites.h"
#include "platform/OrvikHome.h"
#include "platform/SubjectLift.h"
#include "support/FakeClock.h"
#include "support/FileSizeLimit.h"
#include "support/PngTexts.h"
#include "support/TempHome.h"
#include "support/video/ActionClips.h"
#include "support/video/ClipShapes.h"
#include "support/video/VideoClipBuilder.h"

using namespace orvik;
using test::VideoClipBuilder;

namespace {

// The ffmpeg sources further down spell these two colours as 0x00B140 and 0xF0C878; change both
// places together.
const QColor kScreenGreen(0, 177, 64);
const QColor kSubject(240, 200, 120);
const QSize kClipSize(96, 96);

// A subject 20 × 30 at column x on the green backdrop.
QImage scene(int x) {
    QImage image = VideoClipBuilder::solid(kClipSize, kScreenGreen);
    QPainter(&image).fillRect(x, 30, 20, 30, kSubject);
    return image;
}

QImage withPixel(QPoint at, int alpha, QSize size = QSize(40, 40)) {
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage holds uninitialised memory; without this fill, stray alpha could widen the box
    // that is measured.
    image.fill(Qt::transparent);
    image.setPixelColor(at, QColor(alpha, 0, 0, alpha));
    return image;
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so a comparison with "old" fails instead of
    // passing unnoticed.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& dir) {
    // Hidden entries are listed so that a forgotten staging folder such as .idle.baking shows up.
    // Sorting by name puts digits first and capitals before small letters, which is the order the
    // expected lists use.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Clips of one second (12 frames) in a temporary folder, and an output folder named like a pet's.
struct Bench {
    // Declared before `into`, which is built from it. The folder name custom-ab12 comes back in
    // the label written into the PNGs.
    QTemporaryDir dir;
    NoSubjectLift lift;
    QString into = dir.filePath("pets/custom-ab12");

    Bench() { QDir().mkpath(into); }
    QString clip(const char* name, const VideoClipBuilder::FrameSource& frame) const {
        const QString path = dir.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(VideoClipBuilder(VideoClipBuilder::Kind::pngMov, kClipSize).write(path, 12, frame));
        return path;
    }
    // Parent folders are made on the way, so "idle/000.png" also creates the set. The default
    // content marks a file as older than the bake under test.
    QString write(const QString& relative, const QByteArray& bytes = "old") const {
        const QString path = into + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }
};

}  // namespace

TEST(PetAnimator, VisibleBoxTakesAlphaFromSevenWithAMarginOfTwo) {
    // A pixel at column 10 gives columns 8 to 12 with the margin, 5 wide. In a corner the margin
    // is cut at the image edge: columns 0 to 2, 3 wide.
    EXPECT_EQ(PetAnimator::visibleBox(withPixel({10, 20}, 255)), QRect(8, 18, 5, 5));
    EXPECT_EQ(PetAnimator::visibleBox(withPixel({0, 0}, 255)), QRect(0, 0, 3, 3));
    EXPECT_EQ(PetAnimator::visibleBox(withPixel({39, 39}, 255)), QRect(37, 37, 3, 3));
    EXPECT_EQ(PetAnimator::visibleBox(withPixel({10, 20}, 7)), QRect(8, 18, 5, 5));
    EXPECT_EQ(PetAnimator::visibleBox(withPixel({10, 20}, 6)), std::nullopt);
    // Faint pixels beyond the visible ones on their rows, and visible ones on rows of their own.
    QImage scattered = withPixel({1, 5}, 6);
    for (const auto& [x, y, alpha] :
         {std::tuple{38, 5, 3}, {10, 5, 7}, {20, 5, 200}, {15, 30, 9}, {30, 12, 1}}) {
        scattered.setPixelColor(x, y, QColor(alpha, 0, 0, alpha));
    }
    // Visible are (10, 5), (20, 5) and (15, 30): columns 10 to 20 and rows 5 to 30, grown by 2 on
    // each side. The faint pixels at columns 1 and 38, if counted, would have stretched the box to
    // the full width.
    EXPECT_EQ(PetAnimator::visibleBox(scattered), QRect(QPoint(8, 3), QPoint(22, 32)));
}

TEST(PetAnimator, OutputSizeAndFit) {
    // The longer side becomes 512 and the shorter follows in proportion, rounded: 333 × 512 / 500
    // = 340.99 gives 341. The shorter side is held at 64 or more, as 1000 × 10 shows, where
    // proportion alone would give 5.
    const QList<std::pair<QSize, QSize>> sizes{
        {{300, 150}, {512, 256}}, {{150, 300}, {256, 512}}, {{333, 500}, {341, 512}},
        {{1000, 10}, {512, 64}},  {{10, 1000}, {64, 512}},  {{7, 1}, {512, 73}},
    };
    for (const auto& [box, out] : sizes) {
        EXPECT_EQ(PetAnimator::outputSize(box, 512), out) << box.width() << "x" << box.height();
    }
    // The box may fill 0.84 of the frame: 0.84 × 512 / 400 = 1.0752.
    EXPECT_DOUBLE_EQ(PetAnimator::fitScale({400, 400}, {512, 512}), 1.0752);
}

TEST(PetAnimator, ExtractFramesSamplesEvenlyFromTheStart) {
    Bench bench;
    // Red is 20 times the frame number, at most 220, so the colour of an extracted image names its
    // source frame; the lossless clip keeps it exact.
    const QString clip = bench.clip(
        "count.mov", [](int i) { return VideoClipBuilder::solid(kClipSize, QColor(i * 20, 0, 0)); });
    const QList<QImage> frames = PetAnimator::extractFrames(clip, 6);  // 0, 1/6, … 5/6 s: frames 0, 2, … 10
    ASSERT_EQ(frames.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(qRed(frames[i].pixel(5, 5)), 40 * i) << i;
        EXPECT_EQ(frames[i].size(), kClipSize);
    }
    EXPECT_TRUE(PetAnimator::extractFrames(clip, 0).isEmpty());
    EXPECT_TRUE(PetAnimator::extractFrames(bench.dir.filePath("missing.mp4"), 6).isEmpty());
}

TEST(PetAnimator, BakesEveryStateWithOneSharedBoxAndLabels) {
    Bench bench;
    // The clock runs eight hours ahead of UTC, so 16:15:30 has to appear as 08:15:30Z in the PNG.
    test::FakeClock clock(QDateTime(QDate(2025, 3, 1), QTime(16, 15, 30), QTimeZone(8 * 3600)));
    const QString left = bench.clip("left.mov", [](int) { return scene(10); });
    const QString right = bench.clip("right.mov", [](int) { return scene(60); });
    // An earlier bake's frames and files of somebody else.
    for (int i = 0; i < 10; ++i) {
        // Ten old frames meet six new ones, so 006 to 009 have to disappear or the animation would
        // end with old pictures. The two files written below have names that no frame has, and
        // they stay.
        bench.write(QString::asprintf("idle/%03d.png", i));
    }
    bench.write("idle/notes.txt");
    bench.write("idle/A.PNG");

    const auto result = PetAnimator::bake({{"idle", left}, {"wave", right}}, bench.into, 6, 128, bench.lift);
    EXPECT_EQ(result, (QMap<QString, int>{{"idle", 6}, {"wave", 6}}));
    EXPECT_EQ(entries(bench.into + "/idle"), (QStringList{"000.png", "001.png", "002.png", "003.png",
                                                          "004.png", "005.png", "A.PNG", "notes.txt"}));
    EXPECT_EQ(bytesOf(bench.into + "/idle/notes.txt"), "old");
    EXPECT_EQ(entries(bench.into), (QStringList{"idle", "wave"}));  // no staging folder stays

    // The union of both subjects, x 10…79 and y 30…59, with its margin: 74 × 34, so 128 × 64 at scale
    // 0.84 · 128 / 74; both states are cut and placed alike.
    const QImage idle(bench.into + "/idle/000.png");
    const QImage wave(bench.into + "/wave/005.png");
    ASSERT_EQ(idle.size(), QSize(128, 64));
    ASSERT_EQ(wave.size(), QSize(128, 64));
    // In numbers f is about 1.453, so the box is 107.5 pixels wide with 10.2 on either side. In
    // proportion the height would be 34 × 128 / 74 = 58.8, which the minimum raises to 64.
    const double f = 0.84 * 128 / 74;
    const double left0 = (128 - f * 74) / 2;
    // Maps a position in the clip to one in the baked frame; 8 and 28 are the left and top of the
    // box with its margin. Column 20 gives 10.24 + 1.453 × 12 = 27.7, so pixel column 27.
    const auto at = [&](const QImage& image, double frameX, double frameY) {
        return image.pixelColor(int(left0 + f * (frameX - 8)), int((64 - f * 34) / 2 + f * (frameY - 28)));
    };
    // Both images are probed at the same two points. With a box per state both subjects would sit
    // in the centre, and the shift between the two clips would be lost.
    EXPECT_EQ(at(idle, 20, 45), kSubject);
    EXPECT_EQ(at(idle, 70, 45).alpha(), 0);
    EXPECT_EQ(at(wave, 70, 45), kSubject);
    EXPECT_EQ(at(wave, 20, 45).alpha(), 0);
    EXPECT_EQ(idle.pixelColor(0, 0).alpha(), 0);

    const test::PngTexts texts = test::readPngTexts(bytesOf(bench.into + "/wave/003.png"));
    ASSERT_TRUE(texts.valid);
    // Colour type 6 in a PNG is RGB with an alpha channel, which the transparent surroundings
    // need.
    EXPECT_EQ(texts.colorType, 6);
    EXPECT_TRUE(texts.itxt.value("Description").contains("内容编号：orvikpal:custom-ab12:wave:003；"));
    EXPECT_EQ(texts.itxt.value("Creation Time"), "2025-03-01T08:15:30Z");
    // The mask covers the group and other bits of QFile's permissions, so access is left to the
    // owner.
    EXPECT_EQ(QFileInfo(bench.into + "/wave/003.png").permissions() & 0x0077, 0);
}

// Every frame is keyed for the backdrop that most sampled frames show, also when the first frame shows
// another: a clip that opens on black before its green backdrop comes up (12 frames, every one a sample).
// Keyed for black, the green backdrop would stay opaque.
TEST(PetAnimator, FramesAreKeyedForTheBackdropTheClipVotesForWhateverItsFirstFrameShows) {
    Bench bench;
    const QString clip = bench.clip("opens-on-black.mov", [](int i) {
        QImage image = i == 0 ? VideoClipBuilder::solid(kClipSize, Qt::black) : scene(30);
        if (i == 0) {
            QPainter(&image).fillRect(30, 30, 20, 30, kSubject);
        }
        return image;
    });
    ASSERT_EQ(PetAnimator::bake({{"idle", clip}}, bench.into, 12, 96, bench.lift),
              (QMap<QString, int>{{"idle", 12}}));
    // Frame 0 is left out: it is keyed for green like the rest, so its black backdrop is not what
    // this loop judges.
    for (int i = 1; i < 12; ++i) {
        const QImage frame(bench.into + QString::asprintf("/idle/%03d.png", i));
        ASSERT_FALSE(frame.isNull()) << i;
        int subject = 0;
        int green = 0;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const QColor px = frame.pixelColor(x, y);
                subject += px == kSubject;
                // A visible pixel counts as backdrop when its green exceeds its red by more than
                // 60. The backdrop's lead is 177, while the subject's green is 40 below its red.
                green += px.alpha() > 0 && px.green() > px.red() + 60;
            }
        }
        // Scaling blends the subject's rim with its surroundings, so fewer pixels than its area
        // have the exact colour; a low bound is enough to show that it survived.
        EXPECT_GT(subject, 100) << i;
        EXPECT_EQ(green, 0) << i;
    }
}

TEST(PetAnimator, NamesThatAreNoPlainFolderAreNeverTouched) {
    Bench bench;
    const QString clip = bench.clip("clip.mov", [](int) { return scene(30); });
    // One level above the pet's folder, where a set named ".." would land.
    const QString outside = bench.dir.filePath("pets/keep.png");
    bench.write("keep.png");
    QFile::copy(bench.into + "/keep.png", outside);

    // The names "." and "" would mean the pet's folder itself, ".." the folder above it and "a/b"
    // a nested one. Refused names are missing from the result instead of being counted as 0, and
    // the valid state beside them still bakes.
    const auto result =
        PetAnimator::bake({{"..", clip}, {".", clip}, {"a/b", clip}, {"", clip}, {"idle", clip}}, bench.into,
                          4, 64, bench.lift);
    EXPECT_EQ(result, (QMap<QString, int>{{"idle", 4}}));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(bench.into + "/keep.png"));
    EXPECT_EQ(entries(bench.into), (QStringList{"idle", "keep.png"}));
}

TEST(PetAnimator, NothingToBakeLeavesTheDiskAlone) {
    Bench bench;
    const QString green =
        bench.clip("green.mov", [](int) { return VideoClipBuilder::solid(kClipSize, kScreenGreen); });
    const QString subject = bench.clip("subject.mov", [](int) { return scene(30); });
    const QString old = bench.write("idle/000.png");
    struct Case {
        const char* what;
        QList<PetAnimator::StateVideo> videos;
        int frames;
    };
    // In these rows there is never a frame to write, so the map is empty and the old set must not
    // have been cleared in advance. A set whose frames exist but cannot be stored is reported with
    // 0 instead, as the tests on failed writes show.
    const QList<Case> cases{
        {"keying finds nothing", {{"idle", green}}, 6},
        {"unreadable clip", {{"idle", bench.dir.filePath("missing.mov")}}, 6},
        {"no frames asked", {{"idle", subject}}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(PetAnimator::bake(c.videos, bench.into, c.frames, 128, bench.lift).isEmpty()) << c.what;
        EXPECT_EQ(entries(bench.into), QStringList{"idle"}) << c.what;
        EXPECT_EQ(entries(bench.into + "/idle"), QStringList{"000.png"}) << c.what;
        EXPECT_EQ(bytesOf(old), "old") << c.what;
    }
}

// A video service may return a clip on another backdrop than the prompt asked for. Green or black, it is
// keyed for what it shows; one that is neither (grey) cannot be told from a figure close to it, so its set
// gets no frames and keeps the old ones, while a clip whose frames are green and black by turns still bakes.
TEST(PetAnimator, AClipWhoseBackdropIsNeitherGreenNorBlackGetsNoFrames) {
    Bench bench;
    // A figure whose legs are a grey near the backdrop's: keyed as if green, it would lose them.
    const auto onGrey = [](const QColor& backdrop) {
        return [backdrop](int) {
            QImage image = VideoClipBuilder::solid(kClipSize, backdrop);
            QPainter paint(&image);
            paint.fillRect(30, 20, 30, 30, kSubject);
            paint.fillRect(34, 50, 22, 30, backdrop.darker(115));
            return image;
        };
    };
    const QString grey = bench.clip("grey.mov", onGrey(QColor(128, 128, 128)));
    const QString darkGrey = bench.clip("dark-grey.mov", onGrey(QColor(60, 60, 64)));
    const QString byTurns = bench.clip("by-turns.mov", [](int i) {
        // Even frames are green and odd ones black, six of each, so neither has a majority. The
        // figure is painted below for the sake of the black frames; scene() has already drawn it
        // on the green ones.
        QImage image = i % 2 == 0 ? scene(30) : VideoClipBuilder::solid(kClipSize, Qt::black);
        QPainter(&image).fillRect(30, 30, 20, 30, kSubject);
        return image;
    });
    bench.write("idle/000.png");
    bench.write("walk/000.png");
    QMap<QString, PetAnimator::BakeProblem> problems;
    const auto result = PetAnimator::bake({{"idle", grey}, {"walk", darkGrey}, {"wave", byTurns}}, bench.into,
                                          12, 96, bench.lift, &problems);
    // A set with an unknown backdrop is left out of the counts, and `problems` holds the reason.
    EXPECT_EQ(result, (QMap<QString, int>{{"wave", 12}}));
    EXPECT_EQ(problems,
              (QMap<QString, PetAnimator::BakeProblem>{{"idle", PetAnimator::BakeProblem::unknownBackdrop},
                                                       {"walk", PetAnimator::BakeProblem::unknownBackdrop}}));
    for (const char* set : {"idle", "walk"}) {
        EXPECT_EQ(entries(bench.into + "/" + set), QStringList{"000.png"}) << set;
        EXPECT_EQ(bytesOf(bench.into + "/" + set + "/000.png"), "old") << set;
    }
    // The one state asked for fails, so the map prints as [:] and a second line names the state
    // and the reason.
    const PetImageMaker::ModeReport report =
        PetAnimator::bakeModeLine("idle=" + grey + ":" + bench.into, bench.lift);
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.text, "[BAKE] [:] → " + bench.into +
                               "\n[BAKE] idle failed: the clip's backdrop is neither green nor black\n");
}

TEST(PetAnimator, FailedWritesKeepTheOldFrames) {
    Bench bench;
    const QString clip = bench.clip("clip.mov", [](int) { return scene(30); });
    bench.write("idle/000.png");
    bench.write("idle/001.png");
    bench.write(".idle.baking", "a file where the staging folder goes");  // no new frame can be written
    // A count of 0 says that frames were made but could not be stored, unlike a state that is
    // missing from the map. One failed set does not stop the others.
    const auto result = PetAnimator::bake({{"idle", clip}, {"wave", clip}}, bench.into, 4, 64, bench.lift);
    // The staging folder of "idle" cannot be made; "wave" is written all the same.
    EXPECT_EQ(result, (QMap<QString, int>{{"idle", 0}, {"wave", 4}}));
    EXPECT_EQ(entries(bench.into + "/idle"), (QStringList{"000.png", "001.png"}));
    EXPECT_EQ(bytesOf(bench.into + "/idle/000.png"), "old");
}

TEST(PetAnimator, StagingThatAnEarlierBakeLeftBehindIsRemoved) {
    Bench bench;
    const QString clip = bench.clip("clip.mov", [](int) { return scene(30); });
    // "wave" is not part of this bake, so leftovers have to be found by the form of their names
    // and not by the states given. The 007.png below must not slip into the new set of four
    // frames.
    bench.write(".wave.baking/000.png");  // a bake cut short while it wrote "wave"
    bench.write(".idle.baking/007.png");
    bench.write(".keep/000.png");  // not a staging folder
    EXPECT_EQ(PetAnimator::bake({{"idle", clip}}, bench.into, 4, 64, bench.lift),
              (QMap<QString, int>{{"idle", 4}}));
    EXPECT_EQ(entries(bench.into), (QStringList{".keep", "idle"}));
    EXPECT_EQ(entries(bench.into + "/idle"), (QStringList{"000.png", "001.png", "002.png", "003.png"}));
}

// The application starts while a render of a developer mode stages a set into the same pet folder: the set
// being staged stays and arrives whole.
TEST(PetAnimator, AStartOfTheApplicationLeavesTheSetBeingStaged) {
    test::TempHome home;
    const QString into = *OrvikHome::ensurePetDir("custom-run");
    const bool replaced = PetAnimator::replaceFrameSet(into, "wave", [&](const QString& staging) {
        for (int i = 0; i < 4; ++i) {
            // Called halfway, with two files staged and two to come. If the clean-up took the
            // folder away, opening 002.png would fail and the writer would return false.
            if (i == 2) {
                OrvikSprites::removeCutBakes();
            }
            QFile file(staging + QString::asprintf("/%03d.png", i));
            if (!file.open(QIODevice::WriteOnly) || file.write("new") != 3) {
                return false;
            }
        }
        return true;
    });
    EXPECT_TRUE(replaced);
    EXPECT_EQ(entries(into + "/wave"), (QStringList{"000.png", "001.png", "002.png", "003.png"}));
    EXPECT_EQ(entries(into), QStringList{"wave"});
}

TEST(PetAnimator, AFullDiskKeepsTheOldFrames) {
    Bench bench;
    const QString clip = bench.clip("clip.mov", [](int) { return scene(30); });
    bench.write("idle/000.png");
    bench.write("idle/001.png");
    // Room for the small keyed frames on their way, none for a labelled PNG.
    test::FileSizeLimit full(512);
    // The limit holds until the end of the test, so the clip and the old frames have to be written
    // before it. After the bake, files are only read and listed.
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(PetAnimator::bake({{"idle", clip}}, bench.into, 4, 64, bench.lift),
              (QMap<QString, int>{{"idle", 0}}));
    EXPECT_EQ(entries(bench.into + "/idle"), (QStringList{"000.png", "001.png"}));
    EXPECT_EQ(bytesOf(bench.into + "/idle/000.png"), "old");
    EXPECT_EQ(entries(bench.into), QStringList{"idle"});
}

TEST(PetAnimator, AFrameThatCannotBeWrittenFailsItsSetAndKeepsTheOldOne) {
    struct Case {
        const char* what;
        rlim_t limit;  // bytes a file may hold; 0: no limit
        bool oldSet;   // a finished set from an earlier bake
        QMap<QString, int> result;
    };
    // Limits are in bytes: 64 << 10 is 65536 and 12 << 10 is 12288. The larger one lets the keyed
    // frames through on their way and stops the finished PNGs; the smaller one already stops the
    // keyed frames. Both end with 0 and not with the number of frames that did fit.
    const QList<Case> cases{
        {"room for every frame", 0, true, {{"idle", 24}}},
        {"the large frames' PNGs do not fit", 64 << 10, true, {{"idle", 0}}},
        {"the large frames' PNGs do not fit, no set before", 64 << 10, false, {{"idle", 0}}},
        {"the large keyed frames do not fit on their way", 12 << 10, true, {{"idle", 0}}},
        {"the large keyed frames do not fit, no set before", 12 << 10, false, {{"idle", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        const QString clip = bench.dir.filePath("clip.mov");
        ASSERT_TRUE(VideoClipBuilder(VideoClipBuilder::Kind::pngMov, kClipSize).write(clip, 24, [](int i) {
            return test::ActionClips::noiseBurst(kClipSize, i);
        }));
        if (c.oldSet) {
            for (int i = 0; i < 10; ++i) {
                bench.write(QString::asprintf("idle/%03d.png", i));
            }
            bench.write("idle/notes.txt");
        }
        // The list is empty when no set exists, so one comparison below covers both an old set and
        // a missing one.
        const QStringList before = entries(bench.into + "/idle");
        QMap<QString, PetAnimator::BakeProblem> problems;
        QMap<QString, int> result;
        {
            // The optional creates a limit only for rows that ask for one, and the inner block
            // lifts it before the checks run.
            std::optional<test::FileSizeLimit> full;
            if (c.limit > 0) {
                full.emplace(c.limit);
                ASSERT_TRUE(full->ok());
            }
            result = PetAnimator::bake({{"idle", clip}}, bench.into, 24, 512, bench.lift, &problems);
        }
        EXPECT_EQ(result, c.result);
        if (c.result.value("idle") > 0) {
            EXPECT_TRUE(problems.isEmpty());
            // The ten old names fall within the 24 new ones, so the count shows a complete set
            // with nothing extra.
            EXPECT_EQ(QDir(bench.into + "/idle").entryList({"*.png"}, QDir::Files).size(), 24);
            EXPECT_TRUE(QFile::exists(bench.into + "/idle/notes.txt"));
            continue;
        }
        EXPECT_EQ(problems,
                  (QMap<QString, PetAnimator::BakeProblem>{{"idle", PetAnimator::BakeProblem::writeFailed}}));
        // Not one new frame arrives: the set is as it was, finished or missing.
        EXPECT_EQ(entries(bench.into + "/idle"), before);
        if (c.oldSet) {
            EXPECT_EQ(bytesOf(bench.into + "/idle/009.png"), "old");
        }
        // When a first bake fails, not even an empty "idle" folder may remain.
        EXPECT_EQ(entries(bench.into), c.oldSet ? QStringList{"idle"} : QStringList{});
    }
}

TEST(PetAnimator, AFrameSetIsReplacedOnlyWhenEveryFileWasWritten) {
    struct Case {
        const char* what;
        int files;         // the new set's frames
        int failingAfter;  // the writer fails after this many; -1: never
    };
    // In the second row eight new files already lie in staging when the writer gives up, and the
    // set must still show its ten old frames. In the last row the writer never reaches a failing
    // file but has nothing to offer, which counts as a failure too.
    const QList<Case> cases{
        {"all written", 12, -1},
        {"the writer fails after eight", 12, 8},
        {"the writer fails at once", 12, 0},
        {"nothing to write", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        for (int i = 0; i < 10; ++i) {
            bench.write(QString::asprintf("idle/%03d.png", i));
        }
        bench.write("idle/notes.txt", "mine");
        // A file named like a frame, but in a subfolder: the replacement works on the set's own
        // files and does not descend.
        bench.write("idle/keep/000.png");
        const bool replaced = PetAnimator::replaceFrameSet(bench.into, "idle", [&](const QString& staging) {
            for (int i = 0; i < c.files; ++i) {
                if (i == c.failingAfter) {
                    return false;
                }
                QFile file(staging + QString::asprintf("/%03d.png", i));
                // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns
                // void and this lambda returns a bool.
                EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("new") == 3);
            }
            return c.files > 0;
        });
        const bool whole = c.failingAfter < 0 && c.files > 0;
        EXPECT_EQ(replaced, whole);
        QStringList expected;
        // A replaced set runs from 000 to 011, a kept one from 000 to 009. The other two entries
        // are added afterwards because letters sort behind digits.
        for (int i = 0; i < (whole ? c.files : 10); ++i) {
            expected << QString::asprintf("%03d.png", i);
        }
        expected << "keep"
                 << "notes.txt";
        EXPECT_EQ(entries(bench.into + "/idle"), expected);
        EXPECT_EQ(bytesOf(bench.into + "/idle/000.png"), whole ? "new" : "old");
        EXPECT_EQ(bytesOf(bench.into + "/idle/notes.txt"), "mine");
        EXPECT_EQ(entries(bench.into + "/idle/keep"), QStringList{"000.png"});
        EXPECT_EQ(entries(bench.into), QStringList{"idle"});
    }
}

TEST(PetAnimator, BakeModeReportsTheMapAndFolder) {
    Bench bench;
    // The colon in the clip's name checks that the output folder is split off at the last colon
    // and not at the first.
    const QString clip = bench.clip("a:b.mov", [](int) { return scene(30); });
    const QString out = bench.dir.filePath("out");
    const PetImageMaker::ModeReport both =
        PetAnimator::bakeModeLine("idle=" + clip + ",junk,x=y=z,wave=" + clip + ":" + out, bench.lift);
    // The clip has 12 frames and the mode makes 60 per set, so source frames repeat. "junk" and
    // "x=y=z" are dropped without a line in the report, and it still counts as a success.
    EXPECT_EQ(both.text, "[BAKE] [\"idle\": 60, \"wave\": 60] → " + out + "\n");
    EXPECT_TRUE(both.ok);
    EXPECT_EQ(QDir(out + "/wave").entryList(QDir::Files).size(), 60);
    // With no usable item left the report fails, and its reason names no set because there is
    // none.
    const PetImageMaker::ModeReport none = PetAnimator::bakeModeLine("junk:" + out, bench.lift);
    EXPECT_EQ(none.text, "[BAKE] [:] → " + out + "\n[BAKE] failed: no <state>=<clip> item\n");
    EXPECT_FALSE(none.ok);
}

namespace {

// Runs the installed ffmpeg; false when it is missing or fails.
bool ffmpeg(const QStringList& arguments) {
    QProcess process;
    // The -y option overwrites an existing file without asking; a prompt would hold up the test
    // until the time limit.
    process.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    // waitForFinished() is also false when the program never started, which covers a missing
    // ffmpeg. A run may take up to 60 seconds.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// One second at 12 frames a second, `size` pixels, as lavfi draws it: the subject on the green backdrop, or
// the backdrop alone.
QStringList subjectSource(const char* size) {
    // The box starts at two fifths of each side and is one fifth long, so it sits in the middle:
    // on 96 × 96 it is about 19 pixels wide from column 38.
    return {
        "-f", "lavfi", "-i",
        QString(
            "color=c=0x00B140:s=%1:d=1:r=12,drawbox=x=iw*2/5:y=ih*2/5:w=iw/5:h=ih/5:color=0xF0C878:t=fill")
            .arg(size)};
}
QStringList backdropSource(const char* size) {
    return {"-f", "lavfi", "-i", QString("color=c=0x00B140:s=%1:d=1:r=12").arg(size)};
}

}  // namespace

// Clips as they come, from which no frame can be made: the mode names the set and why, and fails. Beside
// them, clips of the same kinds that bake.
TEST(PetAnimator, BakeModeSaysWhyNoFrameCouldBeMade) {
    Bench bench;
    const QString out = bench.dir.filePath("out");
    using P = PetAnimator::BakeProblem;
    struct Case {
        const char* what;
        const char* file;
        QStringList make;          // ffmpeg's arguments before the output; empty: `bytes` is the file
        std::optional<P> problem;  // none: it bakes
        QByteArray bytes = {};
    };
    const QStringList subject = subjectSource("96x96");
    const QStringList mjpeg{"-c:v", "mjpeg"};
    const QStringList vp9{"-c:v", "libvpx-vp9"};
    const QStringList mpeg4{"-c:v", "mpeg4"};
    // The container counts as well as the codec: MJPEG fails in AVI and bakes in MOV, VP9 fails in
    // WebM and bakes in MP4. The clip with only the backdrop can be read, so it has a reason of
    // its own: keying leaves nothing. Great length on one side is no obstacle by itself, as the
    // 4096 x 16 row shows.
    const QList<Case> cases{
        {"zero length", "empty.mp4", {}, P::unreadableClip},
        {"text", "notes.mp4", {}, P::unreadableClip, "these are notes, not a clip\n"},
        {"audio only", "voice.mp4", {"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac"}, P::unreadableClip},
        {"MJPEG from a camera", "camera.avi", subject + mjpeg, P::unreadableClip},
        {"MJPEG in a QuickTime file", "mjpeg.mov", subject + mjpeg, std::nullopt},
        {"VP9 from a browser", "clip.webm", subject + vp9, P::unreadableClip},
        {"VP9 in MP4", "vp9.mp4", subject + vp9, std::nullopt},
        {"GIF", "clip.gif", subject, P::unreadableClip},
        {"8192 square", "huge.mov",
         backdropSource("8192x8192") +
             QStringList{"-frames:v", "1", "-c:v", "png", "-compression_level", "1"},
         P::unreadableClip},
        {"only the backdrop", "green.mp4", backdropSource("96x96") + mpeg4, P::nothingVisible},
        {"4096 x 16 subject", "thin.mp4", subjectSource("4096x16") + mpeg4, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString clip = bench.dir.filePath(c.file);
        // Rows without ffmpeg arguments are written byte for byte. The zero-length row has no
        // bytes, so opening the file creates it and the write of 0 bytes succeeds.
        if (c.make.isEmpty()) {
            QFile file(clip);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.bytes) == c.bytes.size());
        } else {
            ASSERT_TRUE(ffmpeg(c.make + QStringList{clip}));
        }
        const PetImageMaker::ModeReport report =
            PetAnimator::bakeModeLine("idle=" + clip + ":" + out, bench.lift);
        EXPECT_EQ(report.ok, !c.problem);
        // section('\n', 1) drops the first line with the map and folder, which leaves just the
        // reasons; for a set that bakes, nothing remains.
        EXPECT_EQ(report.text.section('\n', 1).toStdString(),
                  c.problem
                      ? ("[BAKE] idle failed: " + PetAnimator::describe(*c.problem) + "\n").toStdString()
                      : std::string());
    }
    // Beside a clip that bakes, the one that cannot is named all the same.
    const QString good = bench.clip("good.mov", [](int) { return scene(30); });
    const PetImageMaker::ModeReport mixed = PetAnimator::bakeModeLine(
        "wave=" + good + ",idle=" + bench.dir.filePath("empty.mp4") + ":" + out, bench.lift);
    // One failed set makes the whole report fail, although the frames of "wave" were written and
    // are listed.
    EXPECT_FALSE(mixed.ok);
    EXPECT_EQ(mixed.text, "[BAKE] [\"wave\": 60] → " + out +
                              "\n[BAKE] idle failed: " + PetAnimator::describe(P::unreadableClip) + "\n");
}

namespace {

// Adds nothing to the test; it exists to hand the clip shapes to TEST_P as its parameter.
class PetAnimatorClipSizes : public testing::TestWithParam<test::ClipShape> {};

// The subject in the middle of the green backdrop, a fifth of each side.
QImage subjectOnGreen(QSize size) {
    QImage image = VideoClipBuilder::solid(size, kScreenGreen);
    // A rectangle of one fifth of the size, moved by two fifths, the same layout as in
    // subjectSource().
    QPainter(&image).fillRect(
        QRect(QPoint(0, 0), size / 5).translated(size.width() * 2 / 5, size.height() * 2 / 5), kSubject);
    return image;
}

}  // namespace

TEST_P(PetAnimatorClipSizes, BakesClipsOfEverySize) {
    const test::ClipShape& shape = GetParam();
    Bench bench;
    const QString clip = bench.dir.filePath("clip.mp4");
    ASSERT_TRUE(test::writeClip(clip, shape, [&](int) { return subjectOnGreen(shape.upright); }));

    // First in a process of its own: a frame whose conversion or keying wrote past its memory leaves the heap
    // broken, and the allocator's abort there fails the case instead of ending the run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EXIT(
        {
            const auto baked = PetAnimator::bake({{"idle", clip}}, bench.into, shape.frames, 128, bench.lift);
            std::exit(baked.value("idle") == shape.frames ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");

    // Baked again in this process because the child's frames lie in a temporary folder of its own.
    // These are the ones examined below.
    EXPECT_EQ(PetAnimator::bake({{"idle", clip}}, bench.into, shape.frames, 128, bench.lift),
              (QMap<QString, int>{{"idle", shape.frames}}));
    const QImage first(bench.into + "/idle/000.png");
    ASSERT_FALSE(first.isNull());
    // The subject keeps its upright shape: the longer side of the frame is the subject's longer side.
    const bool portrait = shape.upright.height() > shape.upright.width();
    const bool square = shape.upright.height() == shape.upright.width();
    // A square subject has no longer side, and a pixel of rounding could tip the comparison either
    // way.
    if (!square) {
        EXPECT_EQ(first.height() > first.width(), portrait) << first.width() << "x" << first.height();
    }
    // The subject is centred and fills at most 0.84 of a side, so the centre has to be opaque and
    // the corner below clear.
    EXPECT_EQ(first.pixelColor(first.width() / 2, first.height() / 2).alpha(), 255);
    EXPECT_EQ(first.pixelColor(0, 0).alpha(), 0);
}

// gtest builds the test names from the shapes' names, so these must be unique and free of
// characters that gtest refuses, such as spaces.
INSTANTIATE_TEST_SUITE_P(Clips, PetAnimatorClipSizes, testing::ValuesIn(test::clipShapes()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PetAnimator, WhateverHoldsTheSetFolderNameIsReplacedAndNothingOutsideIsTouched) {
    struct Case {
        const char* what;
        const char* name;    // in the pet's folder
        const char* target;  // a link's target, in the user's folder; none: a plain file
    };
    // A link is replaced itself and not followed. That also holds for a link under the staging
    // name, whereas a plain file there makes the set fail, as FailedWritesKeepTheOldFrames shows.
    const QList<Case> cases{
        {"set folder linked to a folder of pictures", "idle", "pictures"},
        {"set folder linked to a picture", "idle", "pictures/000.png"},
        {"set folder linked to nothing", "idle", "gone"},
        {"set folder is a file", "idle", nullptr},
        {"staging folder linked to a folder of pictures", ".idle.baking", "pictures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        const QString clip = bench.clip("clip.mov", [](int) { return scene(30); });
        // The user's own pictures, named as frames are.
        const QString user = bench.dir.filePath("user");
        QMap<QString, QByteArray> pictures;
        // Following the link would overwrite 000.png and 001.png and could clear away 005.png as
        // the rest of a longer set. Each file holds its own name as content, so a changed or
        // swapped one is noticed.
        for (const char* name : {"000.png", "001.png", "005.png", "holiday.png", "notes.txt"}) {
            const QString path = user + "/pictures/" + name;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(name) > 0);
            pictures[path] = name;
        }
        const QString inPet = bench.into + "/" + c.name;
        if (c.target != nullptr) {
            // The target need not exist: "gone" makes a link that leads nowhere.
            ASSERT_TRUE(QFile::link(user + "/" + c.target, inPet));
        } else {
            bench.write(c.name, "a file where the frame set goes");
        }

        EXPECT_EQ(PetAnimator::bake({{"idle", clip}}, bench.into, 4, 64, bench.lift),
                  (QMap<QString, int>{{"idle", 4}}));

        for (auto it = pictures.cbegin(); it != pictures.cend(); ++it) {
            EXPECT_EQ(bytesOf(it.key()), it.value()) << it.key().toStdString();
        }
        // Writing through the link that leads nowhere would have created "gone" beside the
        // pictures.
        EXPECT_EQ(entries(user), QStringList{"pictures"});
        EXPECT_EQ(entries(user + "/pictures"),
                  (QStringList{"000.png", "001.png", "005.png", "holiday.png", "notes.txt"}));
        const QFileInfo set(bench.into + "/idle");
        // isDir() follows links, so isSymLink() is needed as well to show that a real folder took
        // the link's place.
        EXPECT_TRUE(set.isDir() && !set.isSymLink());
        EXPECT_EQ(entries(set.filePath()), (QStringList{"000.png", "001.png", "002.png", "003.png"}));
        EXPECT_EQ(entries(bench.into), QStringList{"idle"});
    }
}
