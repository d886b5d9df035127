#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QPainter>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "app/TrayFrameCache.h"
#include "pet/MenubarFrames.h"
#include "support/Await.h"
#include "support/FrameSet.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

class TrayFrameCacheTest : public ::testing::Test {
protected:
    // Frames that tell which cut made them, with half-transparent pixels whose premultiplied values must
    // come back exactly.
    QList<QImage> cut(const QStringList&, double px) {
        ++cuts;
        QList<QImage> made;
        for (int i = 0; i < 3; ++i) {
            const int side = int(px);
            QImage frame(side, side, QImage::Format_ARGB32_Premultiplied);
            frame.fill(QColor(200, 100 + i, cuts, 128));
            frame.setPixelColor(1, 2, QColor(10, 20, 30, 7));
            made << frame;
        }
        return made;
    }
    QList<QImage> frames(const QString& petId = QStringLiteral("orvik"), double px = 18) {
        return TrayFrameCache::frames(
            petId, px, paths, folder,
            [this](const QStringList& files, double size) { return cut(files, size); });
    }
    QString keptFile() const {
        const QStringList kept = QDir(folder).entryList(QDir::Files);
        return kept.size() == 1 ? folder + QLatin1Char('/') + kept.first() : QString();
    }

    test::TempHome home;
    QString folder = home.file(".cache/orvik/tray");
    QStringList paths = {home.write("pet/idle/00.png", "first"), home.write("pet/idle/01.png", "second")};
    int cuts = 0;
};

}  // namespace

// Kept frames come back as they were cut, and whatever they were cut from or at changing means a new cut.
TEST_F(TrayFrameCacheTest, KeptFramesServeOnlyTheSameSourcesAndSize) {
    const QList<QImage> first = frames();
    ASSERT_EQ(cuts, 1);
    EXPECT_EQ(frames(), first);
    EXPECT_EQ(cuts, 1) << "the same files at the same size are not cut again";
    for (const QImage& frame : frames()) {
        EXPECT_EQ(frame.format(), QImage::Format_ARGB32_Premultiplied);
    }

    const struct {
        const char* name;
        std::function<void()> change;
        QString petId;
        double px;
    } steps[] = {
        {"a frame rewritten", [&] { home.write("pet/idle/01.png", "second, drawn again"); }, "orvik", 18},
        {"a frame added", [&] { paths << home.write("pet/idle/02.png", "third"); }, "orvik", 18},
        {"another size", [] {}, "orvik", 36},
        {"another pet", [] {}, "anime", 18},
        {"the kept file cut short",
         [&] {
             QFile kept(keptFile());
             ASSERT_TRUE(kept.resize(kept.size() - 5));
         },
         "anime", 18},
    };
    for (const auto& step : steps) {
        step.change();
        const int before = cuts;
        const QList<QImage> made = frames(step.petId, step.px);
        EXPECT_EQ(cuts, before + 1) << step.name;
        EXPECT_EQ(made.first().pixelColor(0, 0).blue(), cuts) << step.name;
        EXPECT_EQ(frames(step.petId, step.px), made) << step.name << ": kept after the new cut";
        EXPECT_EQ(cuts, before + 1) << step.name;
        QDir(folder).removeRecursively();  // one kept file at a time, for the step that cuts it short
        frames(step.petId, step.px);
    }
}

// Nothing to keep (a pet without frames) is asked for again next time, and an unwritable folder only costs
// the cut.
TEST_F(TrayFrameCacheTest, NoFramesOrNoFolderMeansCuttingEachTime) {
    const auto none = [this](const QStringList&, double) {
        ++cuts;
        return QList<QImage>();
    };
    EXPECT_TRUE(TrayFrameCache::frames("orvik", 18, paths, folder, none).isEmpty());
    EXPECT_TRUE(TrayFrameCache::frames("orvik", 18, paths, folder, none).isEmpty());
    EXPECT_EQ(cuts, 2);

    folder = home.write("not-a-folder", "x");
    EXPECT_EQ(frames().size(), 3);
    EXPECT_EQ(frames().size(), 3);
    EXPECT_EQ(cuts, 4);
}

// A custom pet's idle frames drawn again while the program runs: the icon loaded afresh shows the new frames,
// and so does the next start, which finds them kept. The pet in the first frames is red, in the new ones
// blue.
TEST_F(TrayFrameCacheTest, NewFramesOfAPetShowAfterAReloadAndAtTheNextStart) {
    const QString pet = QStringLiteral("custom-tray");
    const auto draw = [&](QColor color, QSize size) {
        test::writeFrames(home, pet, "idle", test::numberedFrames(4), [&](int) {
            QImage frame(size, QImage::Format_ARGB32_Premultiplied);
            frame.fill(Qt::transparent);
            QPainter painter(&frame);
            painter.fillRect(QRect(QPoint(size.width() / 4, size.height() / 4), size / 2), color);
            return frame;
        });
    };
    const auto centre = [](const QList<QImage>& images) {
        return images.isEmpty() ? QColor() : images.first().pixelColor(9, 9);
    };
    // The same size and another, so neither the files' sizes nor their times alone tell the change.
    for (const QSize second : {QSize(40, 40), QSize(64, 48)}) {
        SCOPED_TRACE(second.width());
        QDir(home.file(".orvik/pets/" + pet)).removeRecursively();
        QDir(folder).removeRecursively();
        draw(Qt::red, QSize(40, 40));
        for (const QString& file : QDir(home.file(".orvik/pets/" + pet + "/idle")).entryList(QDir::Files)) {
            test::TempHome::touch(home.file(".orvik/pets/" + pet + "/idle/" + file), 60);
        }
        EXPECT_EQ(centre(TrayFrameCache::petFrames(pet, 18, folder)), QColor(Qt::red));

        draw(Qt::blue, second);
        EXPECT_EQ(centre(TrayFrameCache::petFrames(pet, 18, folder)), QColor(Qt::blue))
            << "icon loaded again";

        // The next start finds the kept frames: nothing is cut again.
        const QStringList files = MenubarFrames::framePaths(pet);
        const QList<QImage> kept = TrayFrameCache::frames(pet, 18, files, folder, [this](auto&&...) {
            ++cuts;
            return QList<QImage>();
        });
        EXPECT_EQ(cuts, 0);
        EXPECT_EQ(centre(kept), QColor(Qt::blue)) << "next start";
    }
}

// The tray's frames of a pet with frames of its own (of any size) are cut off the main thread: the first ask
// returns at once with none, and once they are in the next ask hands them over. A built-in pet's come at
// once.
TEST_F(TrayFrameCacheTest, TheLoaderCutsAPetsFramesOffTheMainThread) {
    test::writeFrameSet(home, "custom-tray", "idle", 3, QSize(40, 40));
    QObject context;
    int ready = 0;
    // Where the cut ran, told apart from where it was asked for.
    const auto cutOnMain = std::make_shared<std::atomic<int>>(0);
    TrayFrameCache::Loader loader(
        &context, [&ready] { ++ready; }, folder,
        [cutOnMain](const QStringList& files, double px) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                ++*cutOnMain;
            }
            return MenubarFrames::cut(files, px);
        });
    EXPECT_TRUE(loader("custom-tray", 18).isEmpty()) << "cut on the main thread";
    EXPECT_TRUE(loader("custom-tray", 18).isEmpty()) << "one cut at a time";
    ASSERT_TRUE(test::spinUntil([&ready] { return ready > 0; }));
    EXPECT_EQ(ready, 1);
    const QList<QImage> cut = loader("custom-tray", 18);
    ASSERT_EQ(cut.size(), 3);
    EXPECT_EQ(cut.first().size(), QSize(18, 18));
    EXPECT_EQ(*cutOnMain, 0) << "cut on the main thread";
    EXPECT_EQ(loader("orvik", 18).size(), MenubarFrames::idle("orvik", 18).size());
}
