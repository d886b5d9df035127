/*
 * Runs PetActionQC over small synthetic clips and over hand-filled metrics. Clips of known frames
 * are written to a temporary folder and measured by metrics(), and the numbers go through gate(),
 * which turns them into issues and matching fixes. The tables feed gate() and the text and JSON
 * helpers directly, so limits can be hit exactly without encoding a video. Timing matters in the
 * clip tests: 60 frames at 12 per second are sampled at 16 points, and the checks that name a
 * sample depend on that step.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>

#include "generation/PetActionQC.h"
#include "support/ScopedEnv.h"
#include "support/video/VideoClipBuilder.h"

using namespace orvik;
using test::VideoClipBuilder;

namespace {

const QColor kGreen(0, 177, 64);
const QSize kSize(96, 96);

// A subject on a backdrop: the backdrop fills the outer ring, the subject sits at `x` in the middle.
QImage scene(QColor backdrop, int x = 32, int width = 32) {
    // With the default x the subject covers columns 32 to 63 and rows 28 to 67 of 96, which leaves
    // at least 28 pixels of pure backdrop on every side.
    QImage image = VideoClipBuilder::solid(kSize, backdrop);
    // The temporary painter ends with this statement, so nothing is painting on the image any more
    // when it is returned.
    QPainter(&image).fillRect(x, 28, width, 40, QColor(240, 200, 120));
    return image;
}

struct Clip {
    // Must stay above `path`, whose initialiser asks it for a file name; members are built in
    // declaration order. The folder is deleted with the Clip, so measure while the Clip lives.
    QTemporaryDir dir;
    QString path;
    // 60 frames at 12 per second, exact pixels unless asked for the lossy kind that downloads have.
    explicit Clip(const VideoClipBuilder::FrameSource& frame,
                  VideoClipBuilder::Kind kind = VideoClipBuilder::Kind::pngMov)
        : path(dir.filePath(kind == VideoClipBuilder::Kind::pngMov ? "clip.mov" : "clip.mp4")) {
        // A constructor cannot use the ASSERT macros, so a failed write is recorded here and the
        // test goes on.
        EXPECT_TRUE(VideoClipBuilder(kind, kSize).write(path, 60, frame));
    }
};

// Sets the three values that the gate tests vary; peak, worstIndex and sampleCount stay as Metrics
// creates them.
PetActionQC::Metrics withValues(double purity, double seam, double motion) {
    PetActionQC::Metrics m;
    m.purity = purity;
    m.seam = seam;
    m.motion = motion;
    return m;
}

}  // namespace

TEST(PetActionQC, StillGreenClipFailsOnlyTheMotionFloor) {
    Clip clip([](int) { return scene(kGreen); });
    const auto m = PetActionQC::metrics(clip.path, 16);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->purity, 1.0);
    EXPECT_EQ(m->motion, 0.0);
    EXPECT_EQ(m->seam, 0.0);
    EXPECT_EQ(m->peak, 0.0);
    // Identical frames never beat the first sample, so the index stays at 0.
    EXPECT_EQ(m->worstIndex, 0);
    EXPECT_EQ(m->sampleCount, 16);
    const auto result = PetActionQC::gate(*m, "wave", true);
    EXPECT_FALSE(result.pass);
    EXPECT_EQ(result.issues, QStringList{QString::fromUtf8("运动幅度 0.00 太小，几乎是静止图")});
    EXPECT_EQ(result.fixes.size(), 1);
}

TEST(PetActionQC, PurityIsTheWorstSampleAndDarkCountsAsBackdrop) {
    // The black neutral keyframe opens a green clip: still clean. One grey frame spoils the whole clip.
    Clip opensBlack([](int i) { return i == 0 ? VideoClipBuilder::solid(kSize, Qt::black) : scene(kGreen); });
    // Steps of 0.333 s put sample 4 at 1.332 s, and 1.332 × 12 = 15.98 falls in frame 15. Frames
    // 14 and 16 lie between samples, so moving the grey frame by one would hide it.
    Clip oneGrey([](int i) { return i == 15 ? scene(QColor(128, 128, 128)) : scene(kGreen); });
    Clip nearBlack([](int) { return scene(QColor(5, 5, 5)); }, VideoClipBuilder::Kind::mpeg4Mp4);
    const auto black = PetActionQC::metrics(opensBlack.path, 16);
    const auto grey = PetActionQC::metrics(oneGrey.path, 16);
    const auto dark = PetActionQC::metrics(nearBlack.path, 16);
    ASSERT_TRUE(black && grey && dark);
    EXPECT_EQ(black->purity, 1.0);
    EXPECT_EQ(grey->purity, 0.0);  // frame 15 is sample 4 (t = 1.332 s)
    EXPECT_EQ(dark->purity, 1.0);
    // The black opening also differs from the green last frame, so other issues may be listed; the
    // filter keeps those that mention the backdrop.
    EXPECT_TRUE(PetActionQC::gate(*black, "wave").issues.filter("背景").isEmpty());
}

TEST(PetActionQC, MovingSubjectMeasuresMotionPeakAndSeam) {
    // Out to the right and back, never further than its own width, so the difference grows with the
    // distance: the last frame repeats the first, the far point is frame 29.5, and of the samples frames 27
    // and 31 tie (sample 7 wins, the first of equals).
    Clip clip([](int i) { return scene(kGreen, 8 + int(std::lround(40 * std::sin(M_PI * i / 59))), 40); });
    // Rounding makes the tie: 40 · sin is about 39.6 for frame 27 and 39.9 for frame 31, both 40,
    // so the subject stands at x = 48 in both. Its right edge then reaches 88, still 8 short of
    // the border.
    const auto m = PetActionQC::metrics(clip.path, 16);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->seam, 0.0);
    EXPECT_GT(m->motion, 0.008);
    EXPECT_GT(m->peak, m->motion);
    EXPECT_EQ(m->worstIndex, 7);
    EXPECT_TRUE(PetActionQC::gate(*m, "wave", true).pass);
}

TEST(PetActionQC, TooFewSamplesOrNoClipGiveNoMetrics) {
    Clip clip([](int) { return scene(kGreen); });
    // Three samples are the fewest that give metrics; two give none, even for a clip that can be
    // read.
    EXPECT_FALSE(PetActionQC::metrics(clip.path, 2));
    EXPECT_TRUE(PetActionQC::metrics(clip.path, 3));
    EXPECT_FALSE(PetActionQC::metrics(clip.dir.filePath("missing.mp4"), 16));
    EXPECT_TRUE(PetActionQC::frames(clip.path, 0, 48).isEmpty());
}

TEST(PetActionQC, GateTable) {
    const QString purityFix =
        QString::fromUtf8("背景必须是完全均匀的纯绿幕，不要出现地面、投影、光晕、渐变或任何杂物");
    const QString seamFix =
        QString::fromUtf8("最后一帧必须回到与第一帧完全相同的姿势、朝向与位置，让动作可以无缝循环");
    struct Case {
        const char* frameSet;
        PetActionQC::Metrics metrics;
        QStringList issues;
    };
    // Purity passes at 0.82 and fails at 0.819, which is shown as 81% because the percentage is
    // cut, not rounded. Seam and motion are shown times 100, so 0.0456 reads 4.56. For "idle_2"
    // both 0.0015 and 0.018 still pass: the motion bounds are inclusive.
    const QList<Case> cases{
        {"wave", withValues(0.819, 0, 0.02), {"背景纯净度 81% 偏低，抠不干净"}},
        {"wave", withValues(0.82, 0.03, 0.02), {}},
        {"wave", withValues(1, 0.0456, 0.02), {"循环接缝 4.56 偏大，循环播放会跳"}},
        {"idle_2", withValues(1, 0, 0.02), {"运动幅度 2.00 对静止类动作太大（像在做体操）"}},
        {"idle_2", withValues(1, 0, 0.018), {}},
        {"idle_2", withValues(1, 0, 0.001), {"运动幅度 0.10 太小，几乎是静止图"}},
        {"idle_2", withValues(1, 0, 0.0015), {}},
        {"wave", withValues(1, 0, 0.005), {"运动幅度 0.50 太小，几乎是静止图"}},
        {"wave", withValues(1, 0, 0.008), {}},
        {"wave",
         withValues(0.5, 0.1, 0.001),
         {"背景纯净度 50% 偏低，抠不干净", "循环接缝 10.00 偏大，循环播放会跳",
          "运动幅度 0.10 太小，几乎是静止图"}},
    };
    for (const Case& c : cases) {
        const auto result = PetActionQC::gate(c.metrics, c.frameSet, true);
        QStringList expected;
        for (const QString& issue : c.issues) {
            expected << issue;
        }
        EXPECT_EQ(result.issues, expected) << c.frameSet << " " << c.metrics.purity;
        EXPECT_EQ(result.pass, expected.isEmpty());
        // The two lists run in parallel, one fix for each issue, with purity before seam.
        EXPECT_EQ(result.fixes.size(), result.issues.size());
    }
    const auto three = PetActionQC::gate(withValues(0.5, 0.1, 0.001), "wave", true);
    ASSERT_EQ(three.fixes.size(), 3);
    EXPECT_EQ(three.fixes[0], purityFix);
    EXPECT_EQ(three.fixes[1], seamFix);
}

TEST(PetActionQC, PurityCorrectionAsksForTheConfiguredBackdrop) {
    const QString blackFix =
        QString::fromUtf8("背景必须是完全均匀的纯黑背景，不要出现地面、投影、光晕、渐变或任何杂物");
    test::ScopedEnv black("ORVIK_PET_BACKDROP", "black");
    // Motion 0.02 is above the floor of 0.008 for "wave" and the seam is 0, so the purity fix
    // stands alone.
    EXPECT_EQ(PetActionQC::gate(withValues(0.1, 0, 0.02), "wave").fixes, QStringList{blackFix});
    // The black setting is still alive here and this one overrides it; the two objects are
    // destroyed in reverse order.
    test::ScopedEnv green("ORVIK_PET_BACKDROP", "GREEN");
    EXPECT_TRUE(PetActionQC::gate(withValues(0.1, 0, 0.02), "wave").fixes.at(0).contains("纯绿幕"));
}

TEST(PetActionQC, SubtleActionsByLowerCasedSubstring) {
    // Matching is by substring, so "restless" is subtle just as "Rest" is. These names get a lower
    // floor and a ceiling; the names in the second loop, the empty one included, get the higher
    // floor and no ceiling.
    for (const char* name : {"Rest", "restless", "await_input", "IDLE", "小猫睡觉", "呼吸"}) {
        EXPECT_EQ(PetActionQC::motionFloor(QString::fromUtf8(name)), 0.0015) << name;
        EXPECT_EQ(PetActionQC::motionCeiling(QString::fromUtf8(name)), 0.018) << name;
    }
    for (const char* name : {"wave_hello", "jump", ""}) {
        EXPECT_EQ(PetActionQC::motionFloor(QString::fromUtf8(name)), 0.008) << name;
        EXPECT_EQ(PetActionQC::motionCeiling(QString::fromUtf8(name)), std::nullopt) << name;
    }
}

TEST(PetActionQC, WithCorrectionsTable) {
    const QString header = QString::fromUtf8(PetActionQC::kCorrectionHeader);
    // Entries are trimmed before duplicates are dropped, so " A\n" and "A" count once and blank
    // ones vanish. When nothing remains, the prompt comes back without even the header.
    EXPECT_EQ(PetActionQC::withCorrections("P", {" A\n", "A", "", "B"}), "P" + header + "A；B。");
    EXPECT_EQ(PetActionQC::withCorrections("P", {}), "P");
    EXPECT_EQ(PetActionQC::withCorrections("P", {" ", "\n\t"}), "P");
}

TEST(PetActionQC, VerdictTable) {
    struct Case {
        const char* json;
        std::optional<qint64> identity;  // none: no verdict
        bool pass = false;
        QStringList issues;
        QString fix;
    };
    // A verdict needs a boolean `pass`; the other fields fall back. identity loses its fraction
    // towards zero, 3.7 to 3 and -2.9 to -2, and becomes 1 when it is absent, a string, or too
    // large for qint64 as 1e300 is. An `issues` that is no list and a `fix` that is no text become
    // empty.
    const QList<Case> cases{
        {R"({"verdict": {"pass": true}})", 1, true, {}, ""},
        {R"({"verdict": {"pass": false, "identity": 3.7, "issues": ["a", "b"], "fix": "f"}})",
         3,
         false,
         {"a", "b"},
         "f"},
        {R"({"verdict": {"pass": true, "identity": -2.9}})", -2, true, {}, ""},
        {R"({"verdict": {"pass": true, "identity": 4}})", 4, true, {}, ""},
        {R"({"verdict": {"pass": true, "identity": "5", "issues": "x", "fix": 3}})", 1, true, {}, ""},
        {R"({"verdict": {"pass": true, "identity": 1e300}})", 1, true, {}, ""},
        {R"({"verdict": {"identity": 4}})", std::nullopt, false, {}, ""},
        {R"({"verdict": {"pass": "true"}})", std::nullopt, false, {}, ""},
        {R"({"verdict": [1]})", std::nullopt, false, {}, ""},
        {R"({"pass": true})", std::nullopt, false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto verdict = PetActionQC::Verdict::from(QJsonDocument::fromJson(c.json).object());
        // Stops the test on a mismatch, so *c.identity below is read only when it is set.
        ASSERT_EQ(verdict.has_value(), c.identity.has_value());
        if (verdict) {
            EXPECT_EQ(verdict->pass, c.pass);
            EXPECT_EQ(verdict->identity, *c.identity);
            EXPECT_EQ(verdict->issues, c.issues);
            EXPECT_EQ(verdict->fix, c.fix);
        }
    }
}

TEST(PetActionQC, DiffIgnoresAlphaAndCountsWholePixelsOfTheShorter) {
    const std::vector<uchar> a{10, 20, 30, 255, 0, 0, 0, 0};
    const std::vector<uchar> alphaOnly{10, 20, 30, 0, 0, 0, 0, 255};
    const std::vector<uchar> brighter{13, 23, 33, 255, 255, 255, 255};  // 1¾ pixels: only the first counts
    EXPECT_EQ(PetActionQC::diff(a, alphaOnly), 0.0);
    // The first pixel differs by 3 in each colour channel, so the mean is 3 of 255. Taking in the
    // three loose bytes would add differences of 255 and raise it.
    EXPECT_DOUBLE_EQ(PetActionQC::diff(a, brighter), 3.0 / 255);
    // Three bytes hold no whole pixel, so there is nothing to average and the result is 0.
    EXPECT_EQ(PetActionQC::diff(a, std::vector<uchar>{1, 2, 3}), 0.0);
}

TEST(PetActionQC, JudgePairShowsKeyframeBesideTheWorstSample) {
    // Red marks frame 0 alone, so the colour of the right half tells which sample was picked.
    Clip clip([](int i) { return VideoClipBuilder::solid(kSize, i == 0 ? Qt::red : Qt::blue); });
    QImage keyframe = VideoClipBuilder::solid(QSize(20, 10), Qt::green);
    QByteArray keyframePng;
    QBuffer buffer(&keyframePng);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(keyframe.save(&buffer, "PNG"));

    // With 16 samples the last index is 15, so 16 yields nothing, as does a keyframe that cannot
    // be decoded.
    EXPECT_EQ(PetActionQC::pairDataURL(keyframePng, clip.path, 16, 16), std::nullopt);
    EXPECT_EQ(PetActionQC::pairDataURL("not a picture", clip.path, 0, 16), std::nullopt);
    const auto url = PetActionQC::pairDataURL(keyframePng, clip.path, 0, 16);
    ASSERT_TRUE(url);
    const QString prefix = "data:image/png;base64,";
    ASSERT_TRUE(url->startsWith(prefix));
    const QImage pair = QImage::fromData(QByteArray::fromBase64(url->mid(prefix.size()).toLatin1()), "PNG");
    // Two halves of 512 × 512: the probes at x 256 and 768 hit their centres, which are covered
    // even if the 2:1 keyframe leaves borders above and below.
    ASSERT_EQ(pair.size(), QSize(1024, 512));
    EXPECT_EQ(pair.pixelColor(256, 256), QColor(Qt::green));
    EXPECT_EQ(pair.pixelColor(768, 256), QColor(Qt::red));
    const auto later = PetActionQC::pairDataURL(keyframePng, clip.path, 15, 16);
    ASSERT_TRUE(later);
    EXPECT_EQ(
        QImage::fromData(QByteArray::fromBase64(later->mid(prefix.size()).toLatin1())).pixelColor(768, 256),
        QColor(Qt::blue));
}
