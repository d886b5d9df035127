// Our bake of one clip beside ffmpeg's chroma key writing PNG frames of the same clip: a 5 s 720p clip made
// here (H.264, yuv420p, crf 21, as a video service sends it, 24 frames per second) of a figure on the green
// backdrop that sways and swings an arm, with green hair, green eyes and a jade shirt, 60 frames taken from
// it by both, scaled to 512 wide. Our bake runs as the application runs it, with the GrabCut subject lift,
// and keeps the green parts that ffmpeg's key cuts away. The two run one after the other, alternating, each
// in a child process whose user + system CPU time and peak RSS come from the kernel (getrusage via wait4): on
// a machine that other builds keep busy those figures grow far less than wall time does. Goal: our CPU
// seconds per clip at most twice ffmpeg's, our peak RSS at most ffmpeg's.
//
//   build/bench/bench_keying_bake [rounds]   (needs `ffmpeg` with libx264 on the PATH:
//   scripts/install-deps.sh)
//
// Cut-outs must not get worse for being faster. The mask modes write the alpha of every keyed frame of the
// test clips (flat green, flat black, and figures with green eyes or green hair), and compare two such sets:
//
//   build/bench/bench_keying_bake --masks <folder>       (clips are made in the folder once and reused)
//   build/bench/bench_keying_bake --compare <reference folder> <new folder>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "generation/PetAnimator.h"
#include "generation/PetImageMaker.h"
#include "platform/SubjectLift.h"
#include "support/video/VideoClipBuilder.h"

extern char** environ;

using namespace orvik;

namespace {

constexpr int kFrames = 60;

struct Run {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long peakKb = 0;
};

// Runs a program to its end and reads what it cost from the kernel's own accounting.
std::optional<Run> measure(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    QElapsedTimer wall;
    wall.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return Run{double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
               double(wall.elapsed()) / 1000, usage.ru_maxrss};
}

// A figure swaying on a backdrop; `eyes` the colour of its eyes, which hold dark pupils, and `hair` that of
// a cap of hair which makes the top of its outline, if any. With `shirt` it has a shirt of that colour and
// swings a skin-coloured arm about 100 pixels to and fro.
QImage figureFrame(int i, const QColor& backdrop, const QColor& eyes, std::optional<QColor> hair,
                   std::optional<QColor> shirt = {}) {
    QImage image(1280, 720, QImage::Format_RGB888);
    image.fill(backdrop);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double sway = 60 * std::sin(i * 0.15);
    painter.setPen(Qt::NoPen);
    if (shirt) {
        painter.setBrush(*shirt);
        painter.drawRoundedRect(QRectF(520 + sway, 480, 240, 240), 60, 60);
        painter.save();
        painter.translate(760 + sway, 520);
        painter.rotate(25 * std::sin(i * 0.5));
        painter.setBrush(*shirt);
        painter.drawRoundedRect(QRectF(-20, 0, 44, 110), 20, 20);
        painter.setBrush(QColor(240, 200, 120));
        painter.drawEllipse(QRectF(-22, 100, 48, 48));
        painter.restore();
    }
    painter.setBrush(QColor(240, 200, 120));
    painter.drawEllipse(QPointF(640 + sway, 330), 150, 190);
    if (hair) {
        painter.save();
        painter.setClipRect(QRectF(0, 0, 1280, 230));
        painter.setBrush(*hair);
        painter.drawEllipse(QPointF(640 + sway, 320), 162, 205);
        painter.restore();
    }
    painter.setBrush(eyes);
    painter.drawEllipse(QPointF(590 + sway, 290), 22, 30);
    painter.drawEllipse(QPointF(690 + sway, 290), 22, 30);
    painter.setBrush(QColor(20, 15, 10));
    painter.drawEllipse(QPointF(590 + sway, 295), 9, 12);
    painter.drawEllipse(QPointF(690 + sway, 295), 9, 12);
    return image;
}

const QColor kGreen(0, 177, 64);
const QColor kBrown(90, 60, 40);
const QColor kGreenEyes(40, 190, 70);
const QColor kGreenHair(60, 170, 50);

const QColor kJade(30, 150, 60);

struct TestClip {
    const char* name;
    QColor backdrop;
    QColor eyes;
    std::optional<QColor> hair;
    bool flat;  // a flat backdrop whose cut-outs must stay as they were
    std::optional<QColor> shirt = {};
};

const TestClip kTestClips[] = {
    {"green", kGreen, kBrown, std::nullopt, true},
    {"black", Qt::black, kBrown, std::nullopt, true},
    {"green-eyes-on-black", Qt::black, kGreenEyes, std::nullopt, true},
    {"green-eyes-on-green", kGreen, kGreenEyes, std::nullopt, false},  // the eyes were holes
    {"green-hair-on-green", kGreen, kGreenEyes, kGreenHair, false},    // the hair was cut away
    {"moving-green-parts", kGreen, kGreenEyes, kGreenHair, false, kJade},
};
// The clip the CPU time is measured on.
const TestClip& kTimedClip = kTestClips[5];

// Drawn losslessly, then encoded by ffmpeg as a video service would.
bool writeClip(const QString& path, const TestClip& clip) {
    if (QFileInfo::exists(path)) {
        return true;
    }
    const QString drawn = path + QStringLiteral(".mov");
    const bool ok =
        test::VideoClipBuilder(test::VideoClipBuilder::Kind::pngMov, QSize(1280, 720), 24)
            .write(drawn, 120,
                   [&](int i) { return figureFrame(i, clip.backdrop, clip.eyes, clip.hair, clip.shirt); }) &&
        measure({"ffmpeg", "-v", "error", "-nostdin", "-i", drawn.toStdString(), "-c:v", "libx264", "-preset",
                 "medium", "-crf", "21", "-pix_fmt", "yuv420p", "-y", path.toStdString()})
            .has_value();
    QFile::remove(drawn);
    return ok;
}

// The child: one bake of the clip, as the application bakes.
int bakeOnly(const QString& clip, const QString& out) {
    const std::unique_ptr<SubjectLift> lift = PetImageMaker::makeSubjectLift();
    const auto baked =
        PetAnimator::bake({PetAnimator::StateVideo{QStringLiteral("state"), clip}}, out, kFrames, 512, *lift);
    return baked.value(QStringLiteral("state")) == kFrames ? 0 : 1;
}

int writeMasks(const QString& folder) {
    QDir().mkpath(folder);
    const std::unique_ptr<SubjectLift> lift = PetImageMaker::makeSubjectLift();
    for (const TestClip& clip : kTestClips) {
        const QString path = folder + QStringLiteral("/%1.mp4").arg(QString::fromUtf8(clip.name));
        if (!writeClip(path, clip)) {
            std::fprintf(stderr, "keying_bake: cannot write %s\n", clip.name);
            return 1;
        }
        const QList<QImage> keyed =
            PetImageMaker::transparentFrames(PetAnimator::extractFrames(path, kFrames), *lift);
        const QString masks = folder + QLatin1Char('/') + QString::fromUtf8(clip.name);
        QDir().mkpath(masks);
        for (qsizetype i = 0; i < keyed.size(); ++i) {
            const QImage rgba = keyed[i].convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            QImage alpha(rgba.size(), QImage::Format_Grayscale8);
            for (int y = 0; y < rgba.height(); ++y) {
                const uchar* in = rgba.constScanLine(y);
                uchar* out = alpha.scanLine(y);
                for (int x = 0; x < rgba.width(); ++x) {
                    out[x] = in[4 * x + 3];
                }
            }
            if (!alpha.save(masks + QString::asprintf("/%03lld.png", static_cast<long long>(i)))) {
                std::fprintf(stderr, "keying_bake: cannot write the masks of %s\n", clip.name);
                return 1;
            }
        }
        std::printf("%s: %lld frames\n", clip.name, static_cast<long long>(keyed.size()));
    }
    return 0;
}

// Pixels whose solidity (alpha 129 and up) differs, and pixels whose alpha differs by more than 32.
int compareMasks(const QString& reference, const QString& fresh) {
    int worst = 0;
    for (const TestClip& clip : kTestClips) {
        const QString name = QString::fromUtf8(clip.name);
        qint64 pixels = 0;
        qint64 solidity = 0;
        qint64 far = 0;
        double worstFrame = 0;
        const QStringList files = QDir(reference + QLatin1Char('/') + name).entryList({"*.png"}, QDir::Files);
        if (files.isEmpty()) {
            std::printf("%s: no reference masks\n", clip.name);
            worst = 1;
            continue;
        }
        for (const QString& file : files) {
            const QImage a(reference + QLatin1Char('/') + name + QLatin1Char('/') + file);
            const QImage b(fresh + QLatin1Char('/') + name + QLatin1Char('/') + file);
            if (a.isNull() || b.size() != a.size()) {
                std::printf("%s/%s: missing or of another size\n", clip.name, qPrintable(file));
                worst = 1;
                continue;
            }
            qint64 frameSolidity = 0;
            for (int y = 0; y < a.height(); ++y) {
                const uchar* ra = a.constScanLine(y);
                const uchar* rb = b.constScanLine(y);
                for (int x = 0; x < a.width(); ++x) {
                    frameSolidity += (ra[x] >= 129) != (rb[x] >= 129);
                    far += std::abs(int(ra[x]) - int(rb[x])) > 32;
                }
            }
            solidity += frameSolidity;
            pixels += qint64(a.width()) * a.height();
            worstFrame =
                std::max(worstFrame, 100.0 * double(frameSolidity) / (double(a.width()) * a.height()));
        }
        std::printf(
            "%-20s %lld frames: solidity differs at %.3f %% of pixels (worst frame %.3f %%), alpha by "
            "more than 32 at %.3f %%%s\n",
            clip.name, static_cast<long long>(files.size()), 100.0 * double(solidity) / double(pixels),
            worstFrame, 100.0 * double(far) / double(pixels), clip.flat ? "" : "  (expected to change)");
    }
    return worst;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (argc == 4 && mode == "--bake") {
        return bakeOnly(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 3 && mode == "--masks") {
        return writeMasks(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && mode == "--compare") {
        return compareMasks(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    const int rounds = argc == 2 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir work;
    const QString clip = work.filePath(QString::fromUtf8(kTimedClip.name) + ".mp4");
    if (!writeClip(clip, kTimedClip)) {
        std::fprintf(stderr, "keying_bake: cannot write the clip\n");
        return 1;
    }
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::vector<Run> ours;
    std::vector<Run> theirs;
    for (int round = 0; round < rounds; ++round) {
        const QString out = work.filePath(QStringLiteral("ours%1").arg(round));
        const auto mine = measure({self, "--bake", clip.toStdString(), out.toStdString()});
        const QString frames = work.filePath(QStringLiteral("ffmpeg%1").arg(round));
        QDir().mkpath(frames);
        const auto ffmpeg = measure({"ffmpeg", "-v", "error", "-nostdin", "-i", clip.toStdString(), "-vf",
                                     "fps=12,chromakey=0x00B140:0.12:0.08,scale=512:-1", "-y",
                                     (frames + QStringLiteral("/%03d.png")).toStdString()});
        if (!mine) {
            std::fprintf(stderr, "keying_bake: our bake failed\n");
            return 1;
        }
        if (!ffmpeg) {
            std::fprintf(stderr, "keying_bake: ffmpeg did not run (is it installed?)\n");
            return 1;
        }
        std::printf(
            "round %d: ours %.2f CPU s, %.2f s wall, %ld MB; ffmpeg (%lld frames) %.2f CPU s, %.2f s "
            "wall, %ld MB\n",
            round + 1, mine->cpuSeconds, mine->wallSeconds, mine->peakKb / 1024,
            static_cast<long long>(QDir(frames).entryList(QDir::Files).size()), ffmpeg->cpuSeconds,
            ffmpeg->wallSeconds, ffmpeg->peakKb / 1024);
        ours.push_back(*mine);
        theirs.push_back(*ffmpeg);
    }
    auto cpu = [](const std::vector<Run>& runs) {
        std::vector<double> values;
        for (const Run& run : runs) {
            values.push_back(run.cpuSeconds);
        }
        return median(values);
    };
    auto peak = [](const std::vector<Run>& runs) {
        std::vector<double> values;
        for (const Run& run : runs) {
            values.push_back(double(run.peakKb) / 1024);
        }
        return median(values);
    };
    const double ourCpu = cpu(ours);
    const double theirCpu = cpu(theirs);
    const double ourPeak = peak(ours);
    const double theirPeak = peak(theirs);
    std::printf("%s, median of %d: ours %.2f CPU s and %.0f MB; ffmpeg %.2f CPU s and %.0f MB\n",
                kTimedClip.name, rounds, ourCpu, ourPeak, theirCpu, theirPeak);
    std::printf("ratio ours / ffmpeg: CPU %.2f, peak RSS %.2f\n", ourCpu / theirCpu, ourPeak / theirPeak);
    std::printf("goal CPU s <= 2 x ffmpeg's: %s; goal peak RSS <= ffmpeg's: %s\n",
                ourCpu <= 2 * theirCpu ? "met" : "missed", ourPeak <= theirPeak ? "met" : "missed");
    return 0;
}
