// What a pet with large frames costs before it shows: 60 idle frames of 4096 pixels a side (PNGs of a flat
// figure, about 77 KB each), read the way a scene's first showing read them before (PetFrameLibrary::frames
// on the main thread, at the largest side a frame is drawn at) and the way the desktop pet has them read now
// (PetFrameLibrary::load, on worker threads, at the side the pet is shown at). For each: the wall time until
// the frames are in (off the main thread: until the pet can show, and until its whole idle set is held) and
// the longest the main thread went without answering its event loop meanwhile.
//
//   bench_pet_frames [--side <pixels>] [--frames <count>] [--shown <pixels>]   (4096, 60, 280)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "OffscreenHome.h"
#include "pet/PetFrameLibrary.h"

using namespace orvik;

namespace {

int option(const QStringList& args, const QString& name, int fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

// The longest gap between two turns of the main thread's event loop while it runs.
class Heartbeat {
public:
    Heartbeat() {
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, since_.restart()); });
        since_.start();
        timer_.start(0);
    }
    // The gap still open counts too: a thread that never came back answered nothing.
    qint64 longestMs() { return std::max(longest_, since_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    OffscreenHome home;
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int side = option(args, QStringLiteral("--side"), 4096);
    const int count = option(args, QStringLiteral("--frames"), 60);
    const int shown = option(args, QStringLiteral("--shown"), 280);

    const QString pet = QStringLiteral("custom-bench");
    const QString folder = home.path() + QStringLiteral("/.orvik/pets/") + pet + QStringLiteral("/idle");
    QDir().mkpath(folder);
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        QImage frame(side, side, QImage::Format_ARGB32);
        frame.fill(Qt::transparent);
        QPainter(&frame).fillRect(side / 4 + i, side / 4, side / 2, side / 2, QColor(230, 150, 60));
        const QString file = folder + QStringLiteral("/%1.png").arg(i, 3, 10, QLatin1Char('0'));
        frame.save(file, "PNG");
        bytes += QFileInfo(file).size();
    }
    std::printf("%d frames of %d x %d, %.0f KB each on average\n", count, side, side,
                double(bytes) / count / 1024);

    {
        PetFrameLibrary library;
        QElapsedTimer wall;
        wall.start();
        const qsizetype read = library.frames(pet, QStringLiteral("idle")).size();
        const qint64 ms = wall.elapsed();
        std::printf("on the main thread at %d px: %lld frames in %.2f s, the main thread busy all of it\n",
                    OrvikSprites::kMaxFrameSide, static_cast<long long>(read), ms / 1000.0);
    }
    {
        const auto library = std::make_shared<PetFrameLibrary>();
        library->setFrameSide(shown);
        QObject context;
        QEventLoop loop;
        Heartbeat heartbeat;
        QElapsedTimer wall;
        wall.start();
        qint64 shownMs = -1;
        qint64 allMs = -1;
        qsizetype first = 0;
        const auto allIn = [&] { return library->frames(pet, QStringLiteral("idle")).size() >= count; };
        const auto owner = std::make_shared<int>();
        library->whenFramesArrive(owner, [&](const QString&) {
            if (shownMs >= 0 && allMs < 0 && allIn()) {
                allMs = wall.elapsed();
                loop.quit();
            }
        });
        library->load(pet, &context, [&] {
            shownMs = wall.elapsed();
            first = library->frames(pet, QStringLiteral("idle")).size();
            if (allIn()) {
                allMs = shownMs;
                loop.quit();
            }
        });
        loop.exec();
        std::printf(
            "loaded off the main thread at %d px: shown after %.2f s with %lld frames, all %lld in after "
            "%.2f s, the main thread's longest wait %lld ms\n",
            shown, shownMs / 1000.0, static_cast<long long>(first),
            static_cast<long long>(library->frames(pet, QStringLiteral("idle")).size()), allMs / 1000.0,
            static_cast<long long>(heartbeat.longestMs()));
    }
    return 0;
}
