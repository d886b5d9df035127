#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QThread>
#include <QtConcurrentRun>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/OrvikTheme.h"
#include "core/Triangle.h"
#include "pet/MenubarFrames.h"
#include "pet/OrvikSprite.h"
#include "pet/OrvikSprites.h"
#include "pet/PetFrameLibrary.h"
#include "pet/PetSpritesDebug.h"
#include "support/Await.h"
#include "support/FrameReads.h"
#include "support/FrameSet.h"
#include "support/HostileFile.h"
#include "support/LoadedObjects.h"
#include "support/PeakMemory.h"
#include "support/Photos.h"
#include "support/StderrCapture.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

using test::numberedFrames;
using test::pngBytes;

// A w x h frame, transparent but for an opaque block (x, y from the top, in pixels) of `color`.
QImage frame(QColor color = Qt::red, QRect block = {}, QSize size = {20, 20}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QRect r = block.isNull() ? image.rect() : block;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            image.setPixelColor(x, y, color);
        }
    }
    return image;
}

// Writes the named frames, all the same image, into ~/.orvik/pets/<pet>/<set>/.
void writeFrames(test::TempHome& home, const QString& pet, const QString& set, const QStringList& names,
                 const QImage& image = frame()) {
    test::writeFrames(home, pet, set, names, [&image](int) { return image; });
}

QStringList baseNames(const QStringList& files) {
    QStringList names;
    for (const QString& f : files) {
        names << QFileInfo(f).fileName();
    }
    return names;
}

void expectRect(const QRectF& got, const QRectF& want, const char* what) {
    EXPECT_NEAR(got.x(), want.x(), 1e-9) << what;
    EXPECT_NEAR(got.y(), want.y(), 1e-9) << what;
    EXPECT_NEAR(got.width(), want.width(), 1e-9) << what;
    EXPECT_NEAR(got.height(), want.height(), 1e-9) << what;
}

}  // namespace

TEST(SpriteFrames, PlayOrder) {
    struct Case {
        QStringList listed;
        QStringList played;
    };
    const std::vector<Case> cases = {
        {{"10.png", "2.png", "1.png"}, {"1.png", "2.png", "10.png"}},
        {{"b10.png", "a.png", "b2.png"}, {"a.png", "b2.png", "b10.png"}},
        {{"frame_10.png", "frame_2.png"}, {"frame_2.png", "frame_10.png"}},
        {{"000.png", "-1.png", "+5.png"}, {"-1.png", "000.png", "+5.png"}},
        {{"01.png", "1.png"}, {"01.png", "1.png"}},  // equal numbers keep the listing order
        {{"1.png", "01.png"}, {"1.png", "01.png"}},
        {{"99999999999999999999.png", "5.png"}, {"5.png", "99999999999999999999.png"}},  // beyond 64 bits
    };
    for (const auto& c : cases) {
        QStringList paths;
        for (const QString& n : c.listed) {
            paths << "/pets/p/idle/" + n;
        }
        EXPECT_EQ(baseNames(OrvikSprites::sortFramePaths(paths)), c.played)
            << c.listed.join(",").toStdString();
    }
}

TEST(SpriteFrames, OnlyLowerCasePngEntriesAreFrames) {
    test::TempHome home;
    PetFrameLibrary library;
    writeFrames(home, "custom-a", "idle", {"1.png", ".2.png", "IDLE.PNG", "x.Png"});
    home.write(".orvik/pets/custom-a/idle/notes.txt", "x");
    home.write(".orvik/pets/custom-a/text/notes.txt", "x");
    QDir().mkpath(home.file(".orvik/pets/custom-a/empty"));
    library.reload("custom-a");

    auto files = OrvikSprites::diskPNGs(OrvikSprites::diskDir("custom-a", "idle"));
    ASSERT_TRUE(files.has_value());
    QStringList names = baseNames(*files);
    names.sort();
    EXPECT_EQ(names, QStringList({".2.png", "1.png"})) << "hidden files count, other cases do not";
    EXPECT_FALSE(OrvikSprites::diskPNGs(OrvikSprites::diskDir("custom-a", "text")));
    EXPECT_FALSE(OrvikSprites::diskPNGs(OrvikSprites::diskDir("custom-a", "empty")));
    EXPECT_FALSE(OrvikSprites::diskPNGs(OrvikSprites::diskDir("custom-a", "missing")));
    EXPECT_EQ(library.frames("custom-a", "idle").size(), 2);
    EXPECT_EQ(OrvikSprites::availableStateNames("custom-a"), QStringList({"idle"}))
        << "empty and text-only folders are absent";
    EXPECT_TRUE(OrvikSprites::diskDir("..", "idle").isEmpty());
    EXPECT_TRUE(OrvikSprites::diskDir("custom-a", "../idle").isEmpty());
    EXPECT_TRUE(library.frames("custom-a", "../custom-a/idle").isEmpty());
}

// A pipe under a frame's name holds no reader: the frame set is read without it, at once, whether a scene
// asks for it or a load reads the pet for its showing.
TEST(SpriteFrames, APipeAmongTheFramesIsSkipped) {
    test::TempHome home;
    writeFrames(home, "custom-f", "idle", {"001.png", "002.png"});
    const QByteArray fifo = QFile::encodeName(home.file(".orvik/pets/custom-f/idle/000.png"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Read on a worker, so that a reader held by the pipe can be let go (by a writer that comes and goes)
    // instead of holding the tests.
    QFuture<qsizetype> reading =
        QtConcurrent::run([] { return PetFrameLibrary().frames("custom-f", "idle").size(); });
    bool held = false;
    for (int i = 0; !reading.isFinished(); ++i) {
        QThread::msleep(10);
        if (i >= 200) {
            held = true;
            const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
        }
    }
    reading.waitForFinished();
    EXPECT_FALSE(held) << "the pipe held the reader";
    EXPECT_EQ(reading.result(), 2);

    const auto library = std::make_shared<PetFrameLibrary>();
    QObject context;
    bool loaded = false;
    library->load("custom-f", &context, [&loaded] { loaded = true; });
    ASSERT_TRUE(test::spinUntil([&] { return loaded; }));
    // The answer may come with the first frame alone; the pipe never joins them.
    ASSERT_TRUE(test::spinUntil([&] { return library->frames("custom-f", "idle").size() == 2; }));
    test::settle();
    EXPECT_EQ(library->frames("custom-f", "idle").size(), 2);
}

// A bake cut short leaves its staged frames in ".<set>.baking" (and on some file systems the set's old frames
// in ".<set>.baking.replaced"): none of them is a frame set, nor stands in for a missing idle, and the next
// start clears them, putting old frames whose set went missing back in place.
TEST(SpriteFrames, WhatACutBakeLeftIsNoFrameSetAndTheNextStartClearsIt) {
    test::TempHome home;
    const QStringList four = numberedFrames(4);
    writeFrames(home, "custom-cut", ".idle.baking", four, frame(Qt::red));
    writeFrames(home, "custom-cut", "wave", {"0.png", "1.png"}, frame(Qt::green));
    writeFrames(home, "custom-staged", ".idle.baking", four, frame(Qt::red));
    writeFrames(home, "custom-staged", ".sit.baking.replaced", four, frame(Qt::red));

    EXPECT_EQ(OrvikSprites::availableStateNames("custom-cut"), QStringList{"wave"});
    EXPECT_FALSE(OrvikSprites::isDiskBakedPersona("custom-staged"));
    EXPECT_FALSE(PetSpritesDebug::report("custom-cut").contains("baking"));
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "loaded off the main thread" : "read by a scene");
        const auto library = std::make_shared<PetFrameLibrary>();
        QObject context;
        bool done = false;
        if (loaded) {
            library->load("custom-cut", &context, [&done] { done = true; });
            ASSERT_TRUE(test::spinUntil([&done] { return done; }));
        }
        const QList<SpriteTexturePtr> idle = library->frames("custom-cut", "idle");
        ASSERT_EQ(idle.size(), 2) << "the staged frames stood in for the missing idle";
        EXPECT_EQ(idle[0]->toImage().pixelColor(5, 5), QColor(Qt::green));
        EXPECT_TRUE(library->frames("custom-cut", ".idle.baking").isEmpty());
        EXPECT_EQ(library->frameCount("custom-staged", "idle"), 0);
    }

    // The set aside frames of a set that is there go; those of a set that went missing come back.
    writeFrames(home, "custom-cut", ".wave.baking.replaced", four, frame(Qt::blue));
    writeFrames(home, "custom-cut", ".rest.baking.replaced", four, frame(Qt::blue));
    OrvikSprites::removeCutBakes();
    const QString pets = home.file(".orvik/pets/");
    EXPECT_EQ(QDir(pets + "custom-cut").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"rest", "wave"}));
    EXPECT_EQ(QDir(pets + "custom-cut/rest").entryList(QDir::Files), four);
    EXPECT_EQ(QDir(pets + "custom-cut/wave").entryList(QDir::Files), (QStringList{"0.png", "1.png"}));
    EXPECT_EQ(QDir(pets + "custom-staged").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"sit"}));
}

TEST(SpriteFrames, CustomPetIdleFallsBackToALoopFrameSet) {
    test::TempHome home;
    PetFrameLibrary library;
    writeFrames(home, "custom-b", "sit", {"0.png", "1.png"}, frame(Qt::green));
    writeFrames(home, "custom-b", "aaa", {"0.png"}, frame(Qt::blue));
    home.write(
        ".orvik/pets/custom-b/manifest.json",
        R"({"actions": [{"id": "rest", "frameSet": "sit"}], "loops": [{"mood": "calm", "action": "rest"}]})");
    library.reload("custom-b");
    const auto idle = library.frames("custom-b", "idle");
    ASSERT_EQ(idle.size(), 2) << "the loop rule's frame set, not the first folder by name";
    EXPECT_EQ(idle[0]->toImage().pixelColor(5, 5), QColor(Qt::green));

    // The built-in pet never borrows: resource idle frames or nothing.
    writeFrames(home, "orvik", "sit", {"0.png", "1.png"});
    home.write(
        ".orvik/pets/orvik/manifest.json",
        R"({"actions": [{"id": "rest", "frameSet": "sit"}], "loops": [{"mood": "calm", "action": "rest"}]})");
    library.reload("orvik");
    EXPECT_EQ(library.frames("orvik", "idle").size(), 16) << "its own resource idle, not the 2 frames of sit";

    // Without a manifest the first folder in plain name order with a PNG stands in.
    writeFrames(home, "custom-c", "walk", {"0.png"});
    writeFrames(home, "custom-c", "nap", {"0.png", "1.png", "2.png"});
    library.reload("custom-c");
    EXPECT_EQ(library.frames("custom-c", "idle").size(), 3);
    EXPECT_EQ(OrvikSprites::availableStateNames("custom-c"), QStringList({"nap", "walk"}));
}

TEST(SpriteFrames, NamesSingleImagesAndCaching) {
    test::TempHome home;
    PetFrameLibrary library;
    writeFrames(home, "custom-d", "zeta", {"0.png"});
    writeFrames(home, "custom-d", "alpha", {"0.png"});
    QDir().mkpath(home.file(".orvik/pets/custom-d/beta"));
    home.write(".orvik/pets/custom-d/wave.png", pngBytes(frame()));
    library.reload("custom-d");
    EXPECT_EQ(OrvikSprites::availableStateNames("custom-d"), QStringList({"alpha", "zeta"}));
    EXPECT_TRUE(OrvikSprites::isDiskBakedPersona("custom-d"));
    EXPECT_EQ(library.frames("custom-d", "wave").size(), 1)
        << "the single image stands in for a missing folder";

    library.reload("custom-nothing");
    EXPECT_EQ(OrvikSprites::availableStateNames("custom-nothing"),
              QStringList({"alert", "celebrate", "greet", "idle", "sleep"}));
    EXPECT_FALSE(OrvikSprites::isDiskBakedPersona("custom-nothing"));

    // Served from the cache, also an empty answer, until that pet is reloaded.
    library.reload("custom-d");
    EXPECT_EQ(library.frames("custom-d", "alpha").size(), 1);
    EXPECT_TRUE(library.frames("custom-d", "greet").isEmpty());
    writeFrames(home, "custom-d", "alpha", {"1.png", "2.png"});
    writeFrames(home, "custom-d", "greet", {"1.png", "2.png"});
    EXPECT_EQ(library.frames("custom-d", "alpha").size(), 1);
    EXPECT_TRUE(library.frames("custom-d", "greet").isEmpty());
    library.reload("custom-other");  // another pet's reload leaves this pet's frames alone
    EXPECT_EQ(library.frames("custom-d", "alpha").size(), 1);
    library.reload("custom-d");
    EXPECT_EQ(library.frames("custom-d", "alpha").size(), 3);
    EXPECT_EQ(library.frames("custom-d", "greet").size(), 2);
    for (const auto& texture : library.frames("custom-d", "alpha")) {
        EXPECT_EQ(texture->filtering(), TextureFiltering::nearest);
        EXPECT_EQ(texture->textureRect(), QRectF(0, 0, 1, 1))
            << "a pet with data-folder frames is never cropped";
    }
}

TEST(SpriteFrames, ResourcePetsAreCroppedToTheirContent) {
    test::TempHome home;
    PetFrameLibrary library;
    // Test resources :/pets/res-*: 100 x 100 frames. res-crop's idle content spans x 0.30-0.50 and
    // celebrate's 0.50-0.70, both y 0.20-0.80: united (0.30, 0.20, 0.40, 0.60).
    struct Case {
        const char* pet;
        QRectF crop;
    };
    for (const Case c :
         {Case{"res-crop", {0.12, 0.12, 0.76, 0.76}}, Case{"res-clear", {0, 0, 1, 1}},
          Case{"res-thin", {0, 0, 1, 1}} /* 0.02 wide */, Case{"res-wide", {0, 0, 1, 1}} /* 0.84 */}) {
        library.reload(c.pet);
        expectRect(library.contentRect(c.pet), c.crop, c.pet);
    }
    library.reload("res-crop");
    const auto idle = library.frames("res-crop", "idle");
    ASSERT_EQ(idle.size(), 2);
    EXPECT_NEAR(idle[0]->size().width(), 76, 1e-6);
    EXPECT_EQ(idle[0]->filtering(), TextureFiltering::nearest);
    EXPECT_EQ(library.frames("res-crop", "celebrate").size(), 1);

    // One baked frame set on disk turns cropping off for every frame set of the pet, resource ones included.
    writeFrames(home, "res-crop", "wave", {"0.png"});
    library.reload("res-crop");
    EXPECT_EQ(library.frames("res-crop", "idle")[0]->textureRect(), QRectF(0, 0, 1, 1));
}

TEST(SpriteFrames, AlphaBoxUsesTheThresholdOnAScaledCopy) {
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 50; y < 150; ++y) {
        for (int x = 100; x < 200; ++x) {
            image.setPixelColor(x, y, QColor(0, 0, 0, 200));
        }
    }
    image.setPixelColor(390, 10, QColor(0, 0, 0, 16));  // not content: alpha must exceed 16
    const auto box = OrvikSprites::alphaBBoxNorm(image);
    ASSERT_TRUE(box.has_value());
    expectRect(*box, {0.25, 0.25, 0.25, 0.5}, "measured on 120 x 60");
    EXPECT_FALSE(OrvikSprites::alphaBBoxNorm(frame(Qt::transparent)).has_value());
}

TEST(SpriteFrames, VectorCreatureTexture) {
    const auto texture = orvikTexture("hungry");
    ASSERT_TRUE(texture);
    // The 130 x 120 point frame at scale 2, nothing added round it.
    EXPECT_EQ(texture->size(), QSizeF(260, 240));
    EXPECT_EQ(texture->filtering(), TextureFiltering::linear);
    const QImage image = texture->toImage();
    const QColor krill = OrvikTheme::accent("hungry").resolve(QGuiApplication::palette());
    // Near the bottom of the body the gradient has all but reached the tint.
    const QColor low = image.pixelColor(130, 172);
    EXPECT_NEAR(low.redF(), krill.redF(), 0.06);
    EXPECT_NEAR(low.greenF(), krill.greenF(), 0.06);
    EXPECT_NEAR(low.blueF(), krill.blueF(), 0.06);
    // Facing left: the fin is on the right, nothing solid on the far left outside the glow.
    EXPECT_GT(image.pixelColor(238, 120).alpha(), 200) << "tail fin";
    EXPECT_LT(image.pixelColor(4, 120).alpha(), 40);
    // The glow is soft: faint but present above the body.
    const int glow = image.pixelColor(130, 30).alpha();
    EXPECT_GT(glow, 0);
    EXPECT_LT(glow, 72);
    // The body keeps most of its design width (100 of the frame's 130 points).
    int left = image.width();
    int right = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, 110).alpha() == 255) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    EXPECT_GT(right - left, 170) << "the body, solid across its middle";
}

// Whatever the mood's tint and the palette, the picture holds all of the creature: its edge rows and columns
// are empty, so nothing of the tail or the glow is cut off where the picture ends.
TEST(SpriteFrames, VectorCreatureIsNotCutByItsPicture) {
    const struct {
        QColor tint;
        double scale;
    } cases[] = {{Qt::white, 2}, {QColor(255, 80, 40), 2}, {Qt::white, 1}, {QColor(20, 200, 180), 3}};
    for (const auto& c : cases) {
        const QImage image = OrvikSprite{c.tint}.render(c.scale, QGuiApplication::palette());
        ASSERT_FALSE(image.isNull());
        const QString label = c.tint.name() + QStringLiteral(" at ") + QString::number(c.scale);
        EXPECT_EQ(image.size(), QSize(int(130 * c.scale), int(120 * c.scale))) << label.toStdString();
        int edge = 0;
        for (int x = 0; x < image.width(); ++x) {
            edge = std::max(
                {edge, image.pixelColor(x, 0).alpha(), image.pixelColor(x, image.height() - 1).alpha()});
        }
        for (int y = 0; y < image.height(); ++y) {
            edge = std::max(
                {edge, image.pixelColor(0, y).alpha(), image.pixelColor(image.width() - 1, y).alpha()});
        }
        EXPECT_EQ(edge, 0) << label.toStdString();
        // The tilted tail fin ends inside: its solid pixels stay clear of the right edge.
        int rightmostSolid = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = image.width() - 1; x > rightmostSolid; --x) {
                if (image.pixelColor(x, y).alpha() > 200) {
                    rightmostSolid = x;
                    break;
                }
            }
        }
        EXPECT_GT(rightmostSolid, image.width() * 9 / 10) << label.toStdString() << ": the fin reaches out";
        EXPECT_LT(rightmostSolid, image.width() - int(c.scale)) << label.toStdString();
    }
}

TEST(SpriteTriangle, PointsLeftFromTheMiddleOfTheLeftEdge) {
    const QPainterPath path = Triangle::path(QRectF(10, 20, 30, 34));
    ASSERT_GE(path.elementCount(), 4);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(10, 37));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(40, 20));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(40, 54));
    EXPECT_TRUE(path.contains(QPointF(38, 37)));
    EXPECT_FALSE(path.contains(QPointF(12, 22)));
}

TEST(SpriteMenubar, SamplesEvenlySpacedIdleFrames) {
    test::TempHome home;
    struct Case {
        const char* pet;
        int count;
        int images;
        int step;
    };
    for (const Case c : {Case{"mb-60", 60, 12, 5}, Case{"mb-30", 30, 15, 2}, Case{"mb-20", 20, 20, 1}}) {
        for (int i = 0; i < c.count; ++i) {
            writeFrames(home, c.pet, "idle", {QString("%1.png").arg(i, 3, 10, QLatin1Char('0'))},
                        frame(QColor(i * 4, 0, 0)));
        }
        const auto images = MenubarFrames::idle(c.pet, 18);
        ASSERT_EQ(images.size(), c.images) << c.pet;
        for (int k = 0; k < c.images; ++k) {
            EXPECT_EQ(images[k].size(), QSize(18, 18));
            EXPECT_EQ(images[k].pixelColor(9, 9).red(), k * c.step * 4) << c.pet << " image " << k;
        }
    }
}

TEST(SpriteMenubar, FrameFilesAndCaching) {
    test::TempHome home;
    QStringList twelve;
    for (int i = 1; i <= 12; ++i) {
        twelve << QString("%1.png").arg(i);
    }
    writeFrames(home, "mb-names", "idle", twelve);
    EXPECT_EQ(baseNames(MenubarFrames::framePaths("mb-names")),
              QStringList({"1.png", "10.png", "11.png", "12.png", "2.png", "3.png", "4.png", "5.png", "6.png",
                           "7.png", "8.png", "9.png"}));

    // Upper-case files are no frames here either: the resources' idle frames are used.
    writeFrames(home, "res-crop", "idle", {"A.PNG"});
    EXPECT_EQ(MenubarFrames::framePaths("res-crop"),
              QStringList({":/pets/res-crop/idle/000.png", ":/pets/res-crop/idle/001.png"}));

    // A pet without idle frames gets nothing and is asked again; once found, frames stay for the process.
    EXPECT_TRUE(MenubarFrames::idle("mb-late", 18).isEmpty());
    writeFrames(home, "mb-late", "idle", {"0.png"});
    EXPECT_EQ(MenubarFrames::idle("mb-late", 18).size(), 1);
    writeFrames(home, "mb-late", "idle", {"1.png", "2.png"});
    EXPECT_EQ(MenubarFrames::idle("mb-late", 18).size(), 1);

    // Fully transparent frames are reduced whole.
    writeFrames(home, "mb-clear", "idle", {"0.png"}, frame(Qt::transparent));
    const auto clear = MenubarFrames::idle("mb-clear", 18);
    ASSERT_EQ(clear.size(), 1);
    EXPECT_EQ(clear[0].pixelColor(9, 9).alpha(), 0);
}

TEST(SpriteMenubar, CropMarginAndCoarseGrid) {
    struct Case {
        QRectF box;
        QRectF crop;
    };
    for (const Case c :
         {Case{{0.02, 0.5, 0.3, 0.3}, {0, 0.44, 0.42, 0.42}},
          Case{{0.5, 0.5, 0.5, 0.5}, {0.44, 0.44, 0.56, 0.56}}, Case{{0, 0, 1, 1}, {0, 0, 1, 1}},
          Case{{0.3, 0.1, 0.2, 0.2}, {0.24, 0.04, 0.32, 0.32}}}) {
        expectRect(MenubarFrames::marginBox(c.box), c.crop, "margin");
    }
    // A tall 200 x 400 cut becomes a 7 x 13 grid (6.5 rounds up) drawn 9.69 x 18 and centred.
    const QImage tall = MenubarFrames::cropAndFit(frame(Qt::blue, {}, {200, 400}), {0, 0, 1, 1}, 18);
    ASSERT_EQ(tall.size(), QSize(18, 18));
    int first = -1;
    int last = -1;
    for (int x = 0; x < 18; ++x) {
        if (tall.pixelColor(x, 9).alpha() > 0) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    EXPECT_EQ(first, 4);
    EXPECT_EQ(last, 13);

    // The cut is taken where the box says: a pet at the lower right of its frame fills the icon (and is not
    // read from the frame's left edge), so the icon's middle is the pet's colour.
    const QImage corner =
        MenubarFrames::cropAndFit(frame(Qt::red, {100, 100, 100, 100}, {200, 200}), {0.5, 0.5, 0.5, 0.5}, 18);
    EXPECT_EQ(corner.pixelColor(9, 9), QColor(Qt::red));
    EXPECT_EQ(tall.pixelColor(9, 0), QColor(Qt::blue));
    EXPECT_EQ(tall.pixelColor(9, 17), QColor(Qt::blue));
}

TEST(SpriteMenubar, KeptCutReadsBackOnlyWhole) {
    const QList<QImage> images{
        frame(Qt::red, {2, 2, 5, 5}, {13, 10}).convertToFormat(QImage::Format_ARGB32_Premultiplied),
        frame(QColor(0, 0, 255, 128), {}, {9, 13}).convertToFormat(QImage::Format_ARGB32_Premultiplied)};
    const QStringList names{"00.png", "a frame.png"};
    const QByteArray bytes = MenubarFrames::encodeCut(names, images);
    const auto back = MenubarFrames::decodeCut(bytes, names);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 2);
    EXPECT_EQ(back->at(0), images[0]);
    EXPECT_EQ(back->at(1), images[1]);

    QByteArray wide = bytes;
    wide.replace("13 10 00.png", "99 10 00.png");
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList names;
    };
    for (const Case& c :
         {Case{"other names", bytes, {"00.png", "01.png"}}, Case{"fewer names", bytes, {"00.png"}},
          Case{"cut short", bytes.chopped(1), names}, Case{"bytes over", bytes + 'x', names},
          Case{"other magic", "x" + bytes.mid(1), names}, Case{"too wide", wide, names},
          Case{"nothing", QByteArray(), names}}) {
        EXPECT_FALSE(MenubarFrames::decodeCut(c.bytes, c.names).has_value()) << c.what;
    }
}

TEST(SpriteFramesReport, CountsTexturesAndDiskFrames) {
    test::TempHome home;
    writeFrames(home, "custom-r", "idle", numberedFrames(60));
    EXPECT_EQ(PetSpritesDebug::report("custom-r"),
              "persona=custom-r\n"
              "  idle: 60 frames (disk=60)\n"
              "  celebrate: 0 frames (disk=0)\n"
              "  alert: 0 frames (disk=0)\n"
              "  sleep: 0 frames (disk=0)\n"
              "  greet: 0 frames (disk=0)");
    // Resource frames count as textures but not as disk frames.
    EXPECT_TRUE(PetSpritesDebug::report("res-crop").contains("  celebrate: 1 frames (disk=0)"));
    EXPECT_TRUE(PetSpritesDebug::framesModeOutput("res-crop").startsWith("[FRAMES]\npersona=res-crop\n"));
    EXPECT_TRUE(PetSpritesDebug::framesModeOutput("res-crop").endsWith(")\n"));
}

TEST(SpriteFramesReport, MenubarModeWritesTheStrip) {
    test::TempHome home;
    // A strip that cannot be written says so instead of reporting success.
    for (const QString& bad : {home.file("missing/folder/strip.png"), home.path()}) {
        const ModeReport said = PetSpritesDebug::menubarModeOutput("mb-none", bad);
        EXPECT_TRUE(said.text.startsWith("[MENUBAR] could not write " + bad + ": "))
            << said.text.toStdString();
        EXPECT_TRUE(said.text.endsWith("\n"));
        EXPECT_FALSE(said.ok);
    }
    const QString out = home.file("strip.png");
    // A pet without frames gets its empty strip, and the mode fails: it made no frame.
    const ModeReport wrote = PetSpritesDebug::menubarModeOutput("mb-none", out);
    EXPECT_EQ(wrote.text, "[MENUBAR] 0 frames → " + out + "\n");
    EXPECT_FALSE(wrote.ok);
    const QImage empty(out);
    ASSERT_EQ(empty.size(), QSize(20, 20)) << "one dark-grey cell";
    EXPECT_EQ(empty.pixelColor(10, 10), QColor(Qt::darkGray));

    writeFrames(home, "mb-three", "idle", numberedFrames(3), frame(Qt::red));
    const ModeReport three = PetSpritesDebug::menubarModeOutput("mb-three", out);
    EXPECT_EQ(three.text, "[MENUBAR] 3 frames → " + out + "\n");
    EXPECT_TRUE(three.ok);
    const QImage strip(out);
    ASSERT_EQ(strip.size(), QSize(60, 20));
    EXPECT_EQ(strip.pixelColor(0, 0), QColor(Qt::darkGray));
    EXPECT_EQ(strip.pixelColor(50, 10), QColor(Qt::red));
}

// Frames of 5600 x 5600 pixels: each is decoded no larger than it is ever drawn, for the desktop pet and the
// menu-bar strip, so memory stays far below what the full frames would take.
TEST(SpriteFrames, HugeFramesAreDecodedAtTheSizeTheyAreDrawnAt) {
    test::TempHome home;
    {
        QImage big(5600, 5600, QImage::Format_ARGB32);
        big.fill(Qt::transparent);
        for (int y = 1400; y < 4200; ++y) {
            std::fill_n(reinterpret_cast<QRgb*>(big.scanLine(y)) + 1400, 2800, qRgba(200, 40, 40, 255));
        }
        const QByteArray png = pngBytes(big);
        for (int i = 0; i < 4; ++i) {
            home.write(QStringLiteral(".orvik/pets/custom-big/idle/%1.png").arg(i, 3, 10, QLatin1Char('0')),
                       png);
        }
    }
    const test::PeakMemory peak;
    PetFrameLibrary library;
    const QList<SpriteTexturePtr> frames = library.frames("custom-big", "idle");
    ASSERT_EQ(frames.size(), 4);
    for (const SpriteTexturePtr& texture : frames) {
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->image().size(), QSize(OrvikSprites::kMaxFrameSide, OrvikSprites::kMaxFrameSide));
    }
    const auto box = OrvikSprites::alphaBBoxNorm(frames.first()->image());
    ASSERT_TRUE(box);
    expectRect(*box, QRectF(0.25, 0.25, 0.5, 0.5), "the content keeps its place when scaled");
    EXPECT_EQ(MenubarFrames::idle("custom-big", 18).size(), 4);
    if (peak.ok()) {
        // Four frames of 1024 x 1024 are 16 MB; one full frame alone would be 120 MB.
        EXPECT_LT(peak.grownBytes(), 64 * 1024 * 1024);
    }
}

// A pet of large frames shows once the first of its idle frames are in, while a later one is still being
// decoded; the rest of the idle set and the other sets follow, each said to the listeners, and none is read
// on the main thread meanwhile.
TEST(SpriteFrames, ALoadShowsThePetBeforeItsLastFrameIsDecoded) {
    test::TempHome home;
    const QString pet = QStringLiteral("custom-slow");
    const auto shade = [](int i) { return QColor(20 * i, 0, 0); };
    test::writeFrames(home, pet, "idle", numberedFrames(12),
                      [&shade](int i) { return test::flatFrame(QSize(4, 4), shade(i)); });
    writeFrames(home, pet, "wave", {"0.png", "1.png"}, frame(Qt::green));
    const QString last = OrvikSprites::sortFramePaths(OrvikSprites::sequencePaths(pet, "idle")).last();
    const auto gate = std::make_shared<QSemaphore>();
    test::FrameReads reads;
    const auto library = std::make_shared<PetFrameLibrary>(test::holdingBack(last, gate, reads.reader()));
    const auto listening = std::make_shared<int>();
    QStringList arrivals;
    library->whenFramesArrive(listening, [&arrivals](const QString& petId) { arrivals << petId; });
    QObject context;
    bool shown = false;
    library->load(pet, &context, [&shown] { shown = true; });

    const bool early = test::spinUntil([&shown] { return shown; });
    const qsizetype heldEarly = early ? library->frames(pet, "idle").size() : -1;
    const int waveEarly = early ? library->frameCount(pet, "wave") : -1;
    gate->release();
    ASSERT_TRUE(early) << "the pet waited for its last frame";
    EXPECT_GE(heldEarly, 2);
    EXPECT_LT(heldEarly, 12);
    EXPECT_TRUE(waveEarly == 0 || waveEarly == 2) << waveEarly;

    ASSERT_TRUE(test::spinUntil([&] { return library->frames(pet, "idle").size() == 12; }));
    const QList<SpriteTexturePtr> idle = library->frames(pet, "idle");
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(idle[i]->image().pixelColor(0, 0), shade(i)) << "frame " << i;
    }
    ASSERT_TRUE(test::spinUntil([&] { return library->frameCount(pet, "wave") == 2; }));
    EXPECT_GE(arrivals.size(), 2);
    EXPECT_EQ(arrivals.count(pet), arrivals.size());
    EXPECT_TRUE(reads.onMain(pet).isEmpty()) << reads.onMain(pet).join(' ').toStdString();
}

// A frame set of more files than a set loads: the first ones in play order are read, the rest are left out
// with one line, however often the set is asked for.
TEST(SpriteFrames, AFrameSetLoadsAtMostItsCap) {
    constexpr int kCap = PetFrameLibrary::kMaxFramesPerSet;
    const auto colour = [](int n) { return QColor(n % 256, n / 256 * 60, 90); };
    const struct {
        int files;
        QString line;
    } cases[] = {
        {kCap, {}},
        {kCap + 1, QStringLiteral("[PET] frame set capped: persona=custom-many set=idle frames=%1 read=%2 "
                                  "left_out=1\n")
                       .arg(kCap + 1)
                       .arg(kCap)},
        {kCap + 13, QStringLiteral("[PET] frame set capped: persona=custom-many set=idle frames=%1 read=%2 "
                                   "left_out=13\n")
                        .arg(kCap + 13)
                        .arg(kCap)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        test::TempHome home;
        // Named 1.png, 2.png, ...: in play order 10 comes after 9, in plain text order before 2.
        QStringList names;
        for (int n = 1; n <= c.files; ++n) {
            names << QStringLiteral("%1.png").arg(n);
        }
        writeFrames(home, "custom-many", "idle", names,
                    [&](int i) { return test::flatFrame(QSize(2, 2), colour(i + 1)); });
        PetFrameLibrary library;
        EXPECT_EQ(library.frameCount("custom-many", "idle"), kCap) << "counted as it will be read";

        test::StderrCapture capture;
        const QList<SpriteTexturePtr> frames = library.frames("custom-many", "idle");
        library.frames("custom-many", "idle");
        ASSERT_EQ(frames.size(), kCap);
        EXPECT_EQ(library.decodedFrames(), 2 + kCap) << "two tried when counted, then the ones read";
        EXPECT_EQ(library.frameCount("custom-many", "idle"), kCap);
        EXPECT_EQ(frames.first()->image().pixelColor(0, 0), colour(1));
        EXPECT_EQ(frames.last()->image().pixelColor(0, 0), colour(kCap));
        EXPECT_EQ(QString::fromUtf8(capture.text()), c.line);
    }
}

namespace {

int imageFormatPluginsLoaded() {
    return test::loadedObjects("/imageformats/");
}

}  // namespace

// A frame is read as PNG without Qt looking for its format, which would load every image-format plugin (and
// their libraries) into the process; a frame that is something else under a .png name still reads. A fresh
// process (the death test's own), as an earlier test may have loaded the plugins.
TEST(SpriteFramesDeathTest, FramesReadWithoutTheImageFormatPlugins) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A frame of the test resources (100 x 100): writing one here would load the plugins already.
    const QString png = QStringLiteral(":/pets/res-wide/idle/000.png");
    EXPECT_EXIT(
        {
            const int before = imageFormatPluginsLoaded();
            const QImage read = OrvikSprites::readFrame(png, 50);
            const int after = imageFormatPluginsLoaded();
            std::fprintf(stderr, "plugins before %d, after %d, frame %dx%d\n", before, after, read.width(),
                         read.height());
            std::fflush(stderr);
            std::_Exit(before == 0 && after == 0 && read.size() == QSize(50, 50) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A frame set in the data folder may come from anywhere: a frame that is a progressive JPEG declaring
// 30000 × 30000 under a .png name, which libjpeg would hold in 2.7 GB, is refused without this process
// growing, beside the misnamed JPEG that still reads. Run apart, with room for what a decoder here would
// take.
TEST(SpriteFrames, AFrameThatIsNotPngCannotTakeTheMemory) {
    test::TempHome home;
    const QByteArray bomb = test::progressiveJpeg(test::noisePhoto(), {30000, 30000});
    ASSERT_FALSE(bomb.isEmpty());
    const QString path = home.write("01.png", bomb);
    const test::ChildRun run = test::runInChild(
        [&] { return OrvikSprites::readFrame(path, 256).isNull() ? 0 : 1; }, test::kHang, 4LL << 30);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.value, 0);
    EXPECT_LT(run.grownBytes, 64 << 20);
}

TEST(SpriteFrames, AFrameThatIsNotPngStillReads) {
    test::TempHome home;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(frame(Qt::blue, {}, {40, 30}).convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG"));
    const QString misnamed = home.write("01.png", jpeg);
    EXPECT_EQ(OrvikSprites::readFrame(misnamed, 256).size(), QSize(40, 30));
    EXPECT_TRUE(OrvikSprites::readFrame(home.write("02.png", "not a picture"), 256).isNull());
}

// A built-in frame wanted larger than it is drawn (the pet on a screen of two pixels a point) is read from
// its twin drawn at twice the pixels, not enlarged; at one pixel a point, and for the small reads of the crop
// and the tray, the plain frame is read, and no larger one is decoded for them.
TEST(SpriteFrames, BuiltInFramesHaveATwinForDenseScreens) {
    const QString frame = QStringLiteral(":/pets/orvik/idle/00.png");
    const QSize plain = QImageReader(frame).size();
    ASSERT_TRUE(plain.isValid());
    struct Case {
        int wanted;
        QSize read;
    };
    for (const Case& c : {Case{120, QSize(120, 120)}, Case{plain.width(), plain}, Case{2 * 280, plain * 2},
                          Case{4096, plain * 2}}) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(OrvikSprites::readFrame(frame, c.wanted).size(), c.read);
    }
    EXPECT_TRUE(OrvikSprites::readFrame(QStringLiteral(":/pets/orvik/no-such-set/00.png"), 4096).isNull());
}
