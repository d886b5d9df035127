#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>

#include "platform/ffmpeg/VideoFrameReader.h"
#include "support/video/ClipShapes.h"
#include "support/video/VideoClipBuilder.h"

using namespace orvik;
using test::VideoClipBuilder;

namespace {

// Frame i of the exact clips shows its index in its red byte.
QColor indexColor(int i) {
    return QColor(i * 4, 200, 255 - i * 4);
}

int indexOf(const QImage& still) {
    return qRed(still.pixel(still.width() / 2, still.height() / 2)) / 4;
}

struct Clips {
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // 60 frames at 12 per second: 5 s, frame i from i/12 s.
    QString indexed() const {
        const QString file = path("indexed.mov");
        EXPECT_TRUE(
            VideoClipBuilder(VideoClipBuilder::Kind::pngMov, QSize(16, 16)).write(file, 60, [](int i) {
                return VideoClipBuilder::solid(QSize(16, 16), indexColor(i));
            }));
        return file;
    }
    QString write(const char* name, const QByteArray& bytes) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return file.fileName();
    }
};

QList<int> indices(const QList<QImage>& stills) {
    QList<int> out;
    for (const QImage& still : stills) {
        out << indexOf(still);
    }
    return out;
}

}  // namespace

TEST(VideoFrameReader, ExactTimesHitTheirFrames) {
    Clips clips;
    VideoFrameReader reader(clips.indexed());
    ASSERT_TRUE(reader.isOpen());
    const double d = reader.duration();
    EXPECT_DOUBLE_EQ(d, 5.0);

    QList<double> even;  // the baker's sampling: D·i/60
    QList<int> evenFrames;
    for (int i = 0; i < 60; ++i) {
        even << d * i / 60;
        evenFrames << i;
    }
    EXPECT_EQ(indices(reader.stills(even)), evenFrames);

    // The gate's sampling D·i/15·0.999 is 199.8·i units of 1/600 s; frame k starts at 50·k units. Rounding
    // to whole units puts the first two samples on frames 4 and 8 themselves, the later ones just before.
    QList<double> gate;
    for (int i = 0; i < 16; ++i) {
        gate << d * i / 15 * 0.999;
    }
    const QList<int> gateFrames{0, 4, 8, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55, 59};
    EXPECT_EQ(indices(reader.stills(gate)), gateFrames);

    // Before the first frame: the first; after the end: the last; a time off the 1/600 grid is rounded to it
    // (1/12 s less a third of a unit is 50 units, frame 1). Answers keep request order.
    EXPECT_EQ(indices(reader.stills({-1.0, 99.0, 1.0 / 12 - 1.0 / 1800, 0.0})), (QList<int>{0, 59, 1, 0}));
    const QList<QImage> stills = reader.stills({0.0});
    ASSERT_EQ(stills.size(), 1);
    // An opaque clip: straight and premultiplied are the same bytes.
    EXPECT_EQ(stills[0].format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(stills[0].pixel(3, 3), indexColor(0).rgb());
}

TEST(VideoFrameReader, ScalesDownToFitTheLargestSideOnly) {
    Clips clips;
    const QString file = clips.path("wide.mp4");
    ASSERT_TRUE(VideoClipBuilder(VideoClipBuilder::Kind::mpeg4Mp4, QSize(64, 32)).write(file, 6, [](int) {
        return VideoClipBuilder::solid(QSize(64, 32), QColor(0, 177, 64));
    }));
    VideoFrameReader reader(file);
    ASSERT_TRUE(reader.isOpen());
    EXPECT_NEAR(reader.duration(), 0.5, 1e-6);
    for (const auto& [maxSide, size] :
         {std::pair{16, QSize(16, 8)}, {0, QSize(64, 32)}, {100, QSize(64, 32)}}) {
        const QList<QImage> stills = reader.stills({0.2}, maxSide);
        ASSERT_EQ(stills.size(), 1) << maxSide;
        EXPECT_EQ(stills[0].size(), size) << maxSide;
        const QColor c = stills[0].pixelColor(stills[0].width() / 2, stills[0].height() / 2);
        EXPECT_NEAR(c.red(), 0, 12);
        EXPECT_NEAR(c.green(), 177, 12);
        EXPECT_NEAR(c.blue(), 64, 12);
    }
}

TEST(VideoFrameReader, RotatedClipsComeOutUpright) {
    // Upright 16 × 32, red in the top-left quarter only: every turn and mirror would move it.
    QImage upright(16, 32, QImage::Format_RGB888);
    upright.fill(Qt::blue);
    QPainter(&upright).fillRect(0, 0, 8, 16, Qt::red);
    for (const int rotation : {90, 180, 270, -90}) {
        SCOPED_TRACE(rotation);
        Clips clips;
        const QString file = clips.path("turned.mov");
        const QSize stored = rotation % 180 == 0 ? QSize(16, 32) : QSize(32, 16);
        ASSERT_TRUE(VideoClipBuilder(VideoClipBuilder::Kind::pngMov, stored)
                        .displayRotation(rotation)
                        .write(file, 2, [&](int) { return upright; }));
        VideoFrameReader reader(file);
        const QList<QImage> stills = reader.stills({0.0});
        ASSERT_EQ(stills.size(), 1);
        ASSERT_EQ(stills[0].size(), QSize(16, 32));
        EXPECT_EQ(stills[0].pixelColor(2, 2), QColor(Qt::red));
        EXPECT_EQ(stills[0].pixelColor(13, 2), QColor(Qt::blue));
        EXPECT_EQ(stills[0].pixelColor(2, 29), QColor(Qt::blue));
        // The size limit applies to the upright picture.
        const QList<QImage> small = reader.stills({0.0}, 8);
        ASSERT_EQ(small.size(), 1);
        EXPECT_EQ(small[0].size(), QSize(4, 8));
    }
}

TEST(VideoFrameReader, OpensOnlyRegularFilesOfTheMovFamily) {
    Clips clips;
    const QString real = clips.indexed();
    const QString playlist =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:5\n#EXTINF:5.0,\n" + real + "\n#EXT-X-ENDLIST\n";
    const QList<QString> refused{
        clips.write("page.mp4", "<!DOCTYPE html><html><body>Not found</body></html>\n"),
        clips.write("playlist.mp4", playlist.toUtf8()),
        clips.write("list.mp4", "ffconcat version 1.0\nfile '" + real.toUtf8() + "'\n"),
        clips.write("empty.mp4", ""),
        clips.dir.path(),
        clips.path("missing.mp4"),
    };
    ASSERT_EQ(::mkfifo(QFile::encodeName(clips.path("fifo.mp4")).constData(), 0600), 0);
    for (const QString& path : refused + QList<QString>{clips.path("fifo.mp4")}) {
        VideoFrameReader reader(path);
        EXPECT_FALSE(reader.isOpen()) << path.toStdString();
        EXPECT_TRUE(std::isnan(reader.duration())) << path.toStdString();
        EXPECT_TRUE(reader.stills({0.0, 1.0}).isEmpty()) << path.toStdString();
    }
    // A name that looks like a protocol is still a local file.
    ASSERT_TRUE(QFile::copy(real, clips.path("http:clip.mov")));
    EXPECT_TRUE(VideoFrameReader(clips.path("http:clip.mov")).isOpen());
}

TEST(VideoFrameReader, AnExpiredTimeLimitOrAClipWithoutLengthReadsNothing) {
    Clips clips;
    VideoFrameReader late(clips.indexed(), std::chrono::milliseconds(0));
    EXPECT_TRUE(late.stills({0.0}).isEmpty());
    const QString empty = clips.path("empty.mov");
    ASSERT_TRUE(VideoClipBuilder(VideoClipBuilder::Kind::pngMov, QSize(16, 16)).write(empty, 0, nullptr));
    VideoFrameReader none(empty);
    EXPECT_FALSE(none.duration() > 0);
    EXPECT_TRUE(none.stills({0.0}).isEmpty());
}

namespace {

const QColor kBackdrop(0, 177, 64);
const QColor kMark(220, 30, 40);

// The backdrop with a mark in the top-left quarter: a turn or mirror moves it, a lost row or column shows at
// the far edges.
QImage marked(QSize size) {
    QImage image = VideoClipBuilder::solid(size, kBackdrop);
    QPainter(&image).fillRect(0, 0, size.width() / 2, size.height() / 2, kMark);
    return image;
}

bool near(const QColor& got, const QColor& want) {
    constexpr int kLossy = 24;
    return std::abs(got.red() - want.red()) <= kLossy && std::abs(got.green() - want.green()) <= kLossy &&
           std::abs(got.blue() - want.blue()) <= kLossy;
}

// Every frame at full size, with one more request after the end.
QList<double> everyFrame(int frames) {
    QList<double> times;
    for (int i = 0; i <= frames; ++i) {
        times << i / 12.0;
    }
    return times;
}

class VideoFrameReaderSizes : public testing::TestWithParam<test::ClipShape> {};

}  // namespace

TEST_P(VideoFrameReaderSizes, EveryFrameComesWholeAndUprightAndTheHeapStaysWhole) {
    const test::ClipShape& shape = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.mp4");
    ASSERT_TRUE(test::writeClip(path, shape, [&](int) { return marked(shape.upright); }));

    // First in a process of its own: a still whose conversion wrote past its memory leaves the heap broken,
    // and the allocator's abort there fails the case instead of ending the run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EXIT(
        {
            // Each still let go as it comes, as the bake does, so that the next one is made where it was.
            qsizetype count = 0;
            VideoFrameReader(path).read(everyFrame(shape.frames), 0,
                                        [&](qsizetype, const QImage&) { ++count; });
            std::exit(count == shape.frames + 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");

    const QList<QImage> stills = VideoFrameReader(path).stills(everyFrame(shape.frames));
    ASSERT_EQ(stills.size(), shape.frames + 1);
    const int w = shape.upright.width();
    const int h = shape.upright.height();
    for (const QImage& still : stills) {
        ASSERT_EQ(still.size(), shape.upright);
        // Away from the mark's edge, where lossy chroma blurs.
        EXPECT_PRED2(near, still.pixelColor(w / 8, h / 8), kMark);
        EXPECT_PRED2(near, still.pixelColor(w - 1, h - 1), kBackdrop);
        EXPECT_PRED2(near, still.pixelColor(w - 1, 0), kBackdrop);
        EXPECT_PRED2(near, still.pixelColor(0, h - 1), kBackdrop);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoFrameReaderSizes, testing::ValuesIn(test::clipShapes()),
                         [](const auto& info) { return std::string(info.param.name); });
