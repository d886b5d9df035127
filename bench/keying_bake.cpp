// Our extract, key and bake beside ffmpeg's chroma key and scale writing PNGs, on a 5 s 720p green clip made
// here (MPEG-4, 24 frames per second; 60 frames taken from it by both); then the same bake with the subject
// lift that the application uses, which adds a GrabCut per frame.
// Goals: without the lift, at least ffmpeg's frames per CPU-second and a peak RSS of a bake of seven clips
// under 1.5 × one clip's; with the lift, seven clips in under 60 CPU seconds, spread over all cores.
// Measured on the development machine: 24.3 frames per CPU-second against ffmpeg's 24.0; 185 MB for one
// clip, 198 MB (1.08 ×) for seven. With the lift: seven clips in 47.1 CPU s (31.2 s of wall time while other
// builds kept the 8 cores at a load of 25; 86 % of the CPU time on the pool's threads, the rest decoding and
// writing on the calling thread).
//
//   build/bench/bench_keying_bake        (the comparison needs `ffmpeg` on the PATH: scripts/install-deps.sh)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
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

QImage greenFrame(int i) {
    QImage image(1280, 720, QImage::Format_RGB888);
    image.fill(QColor(0, 177, 64));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double sway = 60 * std::sin(i * 0.15);
    painter.setBrush(QColor(240, 200, 120));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(640 + sway, 330), 150, 190);
    painter.setBrush(QColor(90, 60, 40));
    painter.drawEllipse(QPointF(590 + sway, 290), 22, 30);
    painter.drawEllipse(QPointF(690 + sway, 290), 22, 30);
    return image;
}

// The child: one bake of `states` copies of the clip, with the application's subject lift or without any.
int bakeOnly(const QString& clip, const QString& out, int states, bool withLift) {
    QList<PetAnimator::StateVideo> videos;
    for (int i = 0; i < states; ++i) {
        videos << PetAnimator::StateVideo{QStringLiteral("state%1").arg(i), clip};
    }
    const std::unique_ptr<SubjectLift> lift =
        withLift ? PetImageMaker::makeSubjectLift() : std::make_unique<NoSubjectLift>();
    const auto baked = PetAnimator::bake(videos, out, kFrames, 512, *lift);
    return baked.size() == states ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 6 && QByteArray(argv[1]) == "--bake") {
        return bakeOnly(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]),
                        QByteArray(argv[5]) == "lift");
    }
    QTemporaryDir work;
    const QString clip = work.filePath("green.mp4");
    if (!test::VideoClipBuilder(test::VideoClipBuilder::Kind::Mpeg4Mp4, QSize(1280, 720), 24)
             .write(clip, 120, greenFrame)) {
        std::fprintf(stderr, "keying_bake: cannot write the clip\n");
        return 1;
    }
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const auto one =
        measure({self, "--bake", clip.toStdString(), work.filePath("one").toStdString(), "1", "none"});
    const auto seven =
        measure({self, "--bake", clip.toStdString(), work.filePath("seven").toStdString(), "7", "none"});
    const auto lifted =
        measure({self, "--bake", clip.toStdString(), work.filePath("lifted").toStdString(), "7", "lift"});
    if (!one || !seven || !lifted) {
        std::fprintf(stderr, "keying_bake: a bake failed\n");
        return 1;
    }
    QDir().mkpath(work.filePath("ffmpeg"));
    const auto ffmpeg = measure({"ffmpeg", "-v", "error", "-nostdin", "-i", clip.toStdString(), "-vf",
                                 "fps=12,chromakey=0x00B140:0.12:0.08,scale=512:-1", "-y",
                                 work.filePath("ffmpeg/%03d.png").toStdString()});
    const qsizetype ffmpegFrames = QDir(work.filePath("ffmpeg")).entryList(QDir::Files).size();

    const double ours = kFrames / one->cpuSeconds;
    std::printf("ours, 1 clip:   %d frames, %.2f CPU s, %.1f frames/CPU s, peak RSS %ld MB\n", kFrames,
                one->cpuSeconds, ours, one->peakKb / 1024);
    std::printf(
        "ours, 7 clips:  %d frames, %.2f CPU s, %.1f frames/CPU s, peak RSS %ld MB (%.2f x one clip)\n",
        7 * kFrames, seven->cpuSeconds, 7 * kFrames / seven->cpuSeconds, seven->peakKb / 1024,
        double(seven->peakKb) / double(one->peakKb));
    if (ffmpeg && ffmpegFrames > 0) {
        const double theirs = double(ffmpegFrames) / ffmpeg->cpuSeconds;
        std::printf("ffmpeg:         %lld frames, %.2f CPU s, %.1f frames/CPU s, peak RSS %ld MB\n",
                    static_cast<long long>(ffmpegFrames), ffmpeg->cpuSeconds, theirs, ffmpeg->peakKb / 1024);
        std::printf("goal frames/CPU s >= ffmpeg's: %s\n", ours >= theirs ? "met" : "missed");
    } else {
        std::printf("ffmpeg:         not run (is it installed?)\n");
    }
    std::printf("goal RSS 7 clips < 1.5 x 1 clip: %s\n",
                seven->peakKb < 1.5 * one->peakKb ? "met" : "missed");
    std::printf(
        "with the lift, 7 clips: %d frames, %.2f CPU s in %.2f s (%.1f cores busy), peak RSS %ld MB\n",
        7 * kFrames, lifted->cpuSeconds, lifted->wallSeconds, lifted->cpuSeconds / lifted->wallSeconds,
        lifted->peakKb / 1024);
    std::printf("goal 7 clips with the lift < 60 CPU s: %s\n", lifted->cpuSeconds < 60 ? "met" : "missed");
    return 0;
}
