// Our bake of one clip beside ffmpeg's chroma key writing PNG frames of the same clip, at three sizes a video
// service sends: 1280x720, 1920x1080 and 1080x1920 upright. Each clip is made here (5 s, 24 frames per
// second, H.264, yuv420p, crf 21, with a film grain) of a figure on the green backdrop that sways and swings
// an arm, with green hair, green eyes and a jade shirt, standing at the foot of the frame; 60 frames are
// taken from it by both, scaled to fit 512 x 512 as the bake's frames are. Our bake runs as the application
// runs it, with the GrabCut subject lift, and keeps the green parts that ffmpeg's key cuts away. The two run
// one after the other, alternating, each in a child process whose user + system CPU time and peak RSS come
// from the kernel (getrusage via wait4): on a machine that other builds keep busy those figures grow far less
// than wall time does, but they still grow with it, ours faster than ffmpeg's, so every line carries the
// machine's load (the one-minute average of /proc/loadavg) at the time and the cores the bench may use. Goal
// at every size: our CPU seconds and our peak RSS at most twice ffmpeg's, on any number of cores and on a
// busy machine: both peaks follow the cores the process may use, at different rates, so run it pinned to two
// as well (`taskset -c 6,7 build/bench/bench_keying_bake`).
//
//   build/bench/bench_keying_bake [rounds [folder]]   (needs `ffmpeg` with libx264 on the PATH:
//   scripts/install-deps.sh; the clips are made in the folder once and reused, else in a temporary one)
//
// Cut-outs must not get worse for being faster. The mask modes write the alpha of every keyed frame of the
// test clips (flat green, flat black, and figures with green eyes or green hair), and compare two such sets:
//
//   build/bench/bench_keying_bake --masks <folder>       (clips are made in the folder once and reused)
//   build/bench/bench_keying_bake --compare <reference folder> <new folder>
//
// The baked frames themselves, colour and alpha, of the timed clips at every size, and two such sets
// compared pixel by pixel:
//
//   build/bench/bench_keying_bake --baked <folder>
//   build/bench/bench_keying_bake --compare-baked <reference folder> <new folder>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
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

// The machine's load: the number of runnable tasks averaged over the last minute.
double machineLoad() {
    std::ifstream file("/proc/loadavg");
    double load = -1;
    file >> load;
    return load;
}

// The cores this process (and the children it starts) may run on.
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}

const QSize k720p(1280, 720);

// A figure swaying on a backdrop; `eyes` the colour of its eyes, which hold dark pupils, and `hair` that of
// a cap of hair which makes the top of its outline, if any. With `shirt` it has a shirt of that colour and
// swings a skin-coloured arm about 100 pixels to and fro. Drawn for 1280x720; in a frame of another size it
// stands, centred, at the foot of the frame, as large as the frame allows with room for its sway: in an
// upright frame it fills most of the height, as a figure filmed upright does.
QImage figureFrame(int i, const QColor& backdrop, const QColor& eyes, std::optional<QColor> hair,
                   std::optional<QColor> shirt = {}, QSize size = k720p) {
    QImage image(size, QImage::Format_RGB888);
    image.fill(backdrop);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double fit = std::min(size.width() / 490.0, size.height() / 720.0);
    painter.translate(size.width() / 2.0 - 640 * fit, size.height() - 720 * fit);
    painter.scale(fit, fit);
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
// The clip the CPU time is measured on, at each of the sizes it is measured at.
const TestClip& kTimedClip = kTestClips[5];
const QSize kTimedSizes[] = {k720p, QSize(1920, 1080), QSize(1080, 1920)};

// Drawn losslessly, then encoded by ffmpeg as a video service would, with a film grain where asked. One
// encoder thread, so the clip is the same on every machine.
bool writeClip(const QString& path, const TestClip& clip, QSize size = k720p, bool grain = false) {
    if (QFileInfo::exists(path)) {
        return true;
    }
    const QString drawn = path + QStringLiteral(".mov");
    std::vector<std::string> encode = {"ffmpeg", "-v", "error", "-nostdin", "-i", drawn.toStdString()};
    if (grain) {
        encode.insert(encode.end(), {"-vf", "noise=alls=6:allf=t"});
    }
    encode.insert(encode.end(), {"-c:v", "libx264", "-threads", "1", "-preset", "medium", "-crf", "21",
                                 "-pix_fmt", "yuv420p", "-y", path.toStdString()});
    const bool ok =
        test::VideoClipBuilder(test::VideoClipBuilder::Kind::pngMov, size, 24)
            .write(drawn, 120,
                   [&](int i) {
                       return figureFrame(i, clip.backdrop, clip.eyes, clip.hair, clip.shirt, size);
                   }) &&
        measure(encode).has_value();
    QFile::remove(drawn);
    return ok;
}

QString timedClipPath(const QString& folder, QSize size) {
    return folder + QStringLiteral("/%1-%2x%3.mp4")
                        .arg(QString::fromUtf8(kTimedClip.name))
                        .arg(size.width())
                        .arg(size.height());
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

// Writes the bake of the timed clip at every size into <folder>/baked-<w>x<h>, the clips made in the folder
// once and reused.
int writeBaked(const QString& folder) {
    QDir().mkpath(folder);
    for (const QSize& size : kTimedSizes) {
        const QString clip = timedClipPath(folder, size);
        if (!writeClip(clip, kTimedClip, size, true)) {
            std::fprintf(stderr, "keying_bake: cannot write the %dx%d clip\n", size.width(), size.height());
            return 1;
        }
        const QString out = folder + QStringLiteral("/baked-%1x%2").arg(size.width()).arg(size.height());
        QDir(out).removeRecursively();
        if (bakeOnly(clip, out) != 0) {
            std::fprintf(stderr, "keying_bake: the %dx%d bake failed\n", size.width(), size.height());
            return 1;
        }
        std::printf("%dx%d baked\n", size.width(), size.height());
    }
    return 0;
}

// Per size: pixels whose colour or alpha differs at all, the largest difference in any channel, pixels whose
// solidity (alpha 129 and up) differs.
int compareBaked(const QString& reference, const QString& fresh) {
    int worst = 0;
    for (const QSize& size : kTimedSizes) {
        const QString sub = QStringLiteral("/baked-%1x%2/state").arg(size.width()).arg(size.height());
        const QStringList files = QDir(reference + sub).entryList({"*.png"}, QDir::Files);
        if (files.isEmpty()) {
            std::printf("%dx%d: no reference frames\n", size.width(), size.height());
            worst = 1;
            continue;
        }
        qint64 pixels = 0;
        qint64 differing = 0;
        qint64 solidity = 0;
        int largest = 0;
        for (const QString& file : files) {
            const QImage a = QImage(reference + sub + QLatin1Char('/') + file)
                                 .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            const QImage b = QImage(fresh + sub + QLatin1Char('/') + file)
                                 .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            if (a.isNull() || b.size() != a.size()) {
                std::printf("%dx%d %s: missing or of another size\n", size.width(), size.height(),
                            qPrintable(file));
                worst = 1;
                continue;
            }
            for (int y = 0; y < a.height(); ++y) {
                const uchar* ra = a.constScanLine(y);
                const uchar* rb = b.constScanLine(y);
                for (int x = 0; x < a.width(); ++x) {
                    int most = 0;
                    for (int c = 0; c < 4; ++c) {
                        most = std::max(most, std::abs(int(ra[4 * x + c]) - int(rb[4 * x + c])));
                    }
                    differing += most > 0;
                    largest = std::max(largest, most);
                    solidity += (ra[4 * x + 3] >= 129) != (rb[4 * x + 3] >= 129);
                }
            }
            pixels += qint64(a.width()) * a.height();
        }
        std::printf(
            "%dx%d %lld frames: %.4f %% of pixels differ, by at most %d; solidity differs at %.4f %%\n",
            size.width(), size.height(), static_cast<long long>(files.size()),
            100.0 * double(differing) / double(std::max<qint64>(1, pixels)), largest,
            100.0 * double(solidity) / double(std::max<qint64>(1, pixels)));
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
    if (argc == 3 && mode == "--baked") {
        return writeBaked(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && mode == "--compare-baked") {
        return compareBaked(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir work;
    const QString clips = argc >= 3 ? QString::fromLocal8Bit(argv[2]) : work.path();
    QDir().mkpath(clips);
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    struct Outcome {
        QSize size;
        double ourCpu, theirCpu, ourPeak, theirPeak;
        double leastLoad, mostLoad;
    };
    std::printf("on %d cores of %ld\n", usableCores(), sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<Outcome> outcomes;
    for (const QSize& size : kTimedSizes) {
        const QString clip = timedClipPath(clips, size);
        if (!writeClip(clip, kTimedClip, size, true)) {
            std::fprintf(stderr, "keying_bake: cannot write the %dx%d clip\n", size.width(), size.height());
            return 1;
        }
        std::vector<double> ourCpu, theirCpu, ourPeak, theirPeak;
        double leastLoad = 1e9;
        double mostLoad = 0;
        for (int round = 0; round < rounds; ++round) {
            const double load = machineLoad();
            leastLoad = std::min(leastLoad, load);
            mostLoad = std::max(mostLoad, load);
            const QString tag = QStringLiteral("%1x%2-%3").arg(size.width()).arg(size.height()).arg(round);
            const QString out = work.filePath(QStringLiteral("ours-") + tag);
            const auto mine = measure({self, "--bake", clip.toStdString(), out.toStdString()});
            const QString frames = work.filePath(QStringLiteral("ffmpeg-") + tag);
            QDir().mkpath(frames);
            const auto ffmpeg = measure(
                {"ffmpeg", "-v", "error", "-nostdin", "-i", clip.toStdString(), "-vf",
                 "fps=12,chromakey=0x00B140:0.12:0.08,scale=512:512:force_original_aspect_ratio=decrease",
                 "-y", (frames + QStringLiteral("/%03d.png")).toStdString()});
            if (!mine) {
                std::fprintf(stderr, "keying_bake: our bake failed\n");
                return 1;
            }
            if (!ffmpeg) {
                std::fprintf(stderr, "keying_bake: ffmpeg did not run (is it installed?)\n");
                return 1;
            }
            std::printf(
                "%dx%d round %d at load %.1f: ours %.2f CPU s, %.2f s wall, %ld MB; ffmpeg (%lld frames) "
                "%.2f CPU s, %.2f s wall, %ld MB\n",
                size.width(), size.height(), round + 1, load, mine->cpuSeconds, mine->wallSeconds,
                mine->peakKb / 1024, static_cast<long long>(QDir(frames).entryList(QDir::Files).size()),
                ffmpeg->cpuSeconds, ffmpeg->wallSeconds, ffmpeg->peakKb / 1024);
            std::fflush(stdout);
            ourCpu.push_back(mine->cpuSeconds);
            theirCpu.push_back(ffmpeg->cpuSeconds);
            ourPeak.push_back(double(mine->peakKb) / 1024);
            theirPeak.push_back(double(ffmpeg->peakKb) / 1024);
        }
        outcomes.push_back({size, median(ourCpu), median(theirCpu), median(ourPeak), median(theirPeak),
                            leastLoad, mostLoad});
    }
    bool met = true;
    for (const Outcome& o : outcomes) {
        const bool cpuMet = o.ourCpu <= 2 * o.theirCpu;
        const bool peakMet = o.ourPeak <= 2 * o.theirPeak;
        met = met && cpuMet && peakMet;
        std::printf(
            "%4dx%-4d median of %d at load %.1f-%.1f on %d cores: ours %.2f CPU s, %.0f MB; ffmpeg %.2f CPU "
            "s, %.0f MB; ratio CPU %.2f (%s), peak RSS %.2f (%s)\n",
            o.size.width(), o.size.height(), rounds, o.leastLoad, o.mostLoad, usableCores(), o.ourCpu,
            o.ourPeak, o.theirCpu, o.theirPeak, o.ourCpu / o.theirCpu, cpuMet ? "met" : "missed",
            o.ourPeak / o.theirPeak, peakMet ? "met" : "missed");
    }
    std::printf("goal at every size, CPU s and peak RSS <= 2 x ffmpeg's: %s\n", met ? "met" : "missed");
    return 0;
}
