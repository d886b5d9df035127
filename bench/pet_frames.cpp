// What a pet with large frames costs before the desktop pet shows it, on the road the application starts it
// by: the store made with the desktop pet linked notes the pet and shows the pet's panel from the event loop,
// and the desktop pet has the pet's frames read. Measured from the start of the store: when the panel shows,
// when the pet's first frame shows in it, when the whole idle set is in; the longest the main thread went
// without answering its event loop; and the largest memory this process and its children (the picture
// readers of frames that are not PNG) held together meanwhile.
//
//   bench_pet_frames [--kind png|jpeg] [--side <pixels>] [--frames <count>]   (png, 4096, 60)
//
// png: flat figures saved as PNG (about 77 KB each at 4096). jpeg: one photo-like picture saved as a
// progressive JPEG under each frame's .png name (a pet whose frames are not PNG), which only the picture
// reader decodes.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <dirent.h>
#include <unistd.h>

#include "OffscreenHome.h"
#include "Options.h"
#include "Resident.h"
#include "cloud/AuthSession.h"
#include "cloud/CloudConfig.h"
#include "core/SettingKeys.h"
#include "desktop/DesktopPetController.h"
#include "pet/PetFrameLibrary.h"
#include "pet/PetScene.h"
#include "platform/HttpClients.h"
#include "sprite/SpriteNode.h"
#include "store/PetStore.h"
#include "voice/Speaker.h"

using namespace orvik;

namespace {

QString textOption(const QStringList& args, const QString& name, const QString& fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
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
    qint64 longestMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

// The parent's pid in /proc/<pid>/stat (after the command, which is in parentheses).
QString parentOf(const QString& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 ? QString() : QString::fromLatin1(text.mid(close + 2).split(' ').value(1));
}

// Samples, every 20 ms, this process's resident memory and that of its children together, and the most
// children at once; keeps the largest.
class MemoryPeak {
public:
    MemoryPeak() {
        thread_ = std::thread([this] {
            const QString self = QString::number(::getpid());
            while (!stop_) {
                qint64 children = 0;
                int count = 0;
                if (DIR* proc = ::opendir("/proc")) {
                    while (const dirent* entry = ::readdir(proc)) {
                        const QString pid = QString::fromLatin1(entry->d_name);
                        if (pid.front().isDigit() && parentOf(pid) == self) {
                            children += residentKb(pid);
                            ++count;
                        }
                    }
                    ::closedir(proc);
                }
                const qint64 own = residentKb(self);
                together_ = std::max<qint64>(together_, own + children);
                children_ = std::max<qint64>(children_, children);
                most_ = std::max(most_.load(), count);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~MemoryPeak() {
        stop_ = true;
        thread_.join();
    }
    double togetherMb() const { return together_ / 1024.0; }
    double childrenMb() const { return children_ / 1024.0; }
    int mostChildren() const { return most_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<qint64> together_{0};
    std::atomic<qint64> children_{0};
    std::atomic<int> most_{0};
    std::thread thread_;
};

// A figure on a transparent ground, moved by `i` pixels: what a pet's frame looks like.
QImage figure(int side, int i) {
    QImage frame(side, side, QImage::Format_ARGB32);
    frame.fill(Qt::transparent);
    QPainter(&frame).fillRect(side / 4 + i, side / 4, side / 2, side / 2, QColor(230, 150, 60));
    return frame;
}

// A photo-like picture (a gradient with grain, so that the coder has detail to carry) as a progressive JPEG.
QByteArray progressiveJpeg(int side) {
    QImage photo(side, side, QImage::Format_RGB32);
    QRandomGenerator grain(7);
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const int g = int(grain.bounded(24));
            row[x] = qRgb((x * 255 / side + g) & 255, (y * 255 / side + g) & 255, (128 + g) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.setProgressiveScanWrite(true);
    return writer.write(photo) ? bytes : QByteArray();
}

}  // namespace

int main(int argc, char** argv) {
    OffscreenHome home;
    // No cloud, no update check, no probes of the machine's agents: only the pet.
    qputenv("ORVIK_API_URL", "http://127.0.0.1:9");
    qputenv("ORVIK_SKIP_UPDATE_CHECK", "1");
    qputenv("ORVIK_DISABLE_CLI_PROBES", "1");
    qputenv("ORVIK_DISABLE_CAUT", "1");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool jpeg =
        textOption(args, QStringLiteral("--kind"), QStringLiteral("png")) == QLatin1String("jpeg");
    const int side = option(args, QStringLiteral("--side"), 4096);
    const int count = option(args, QStringLiteral("--frames"), 60);

    const QString petId = QStringLiteral("custom-bench");
    const QString folder = home.path() + QStringLiteral("/.orvik/pets/") + petId + QStringLiteral("/idle");
    QDir().mkpath(folder);
    const QByteArray photo = jpeg ? progressiveJpeg(side) : QByteArray();
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        const QString file = folder + QStringLiteral("/%1.png").arg(i, 3, 10, QLatin1Char('0'));
        if (jpeg) {
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.write(photo);
        } else {
            figure(side, i).save(file, "PNG");
        }
        bytes += QFile(file).size();
    }
    std::printf("%d frames of %d x %d (%s), %.0f KB each on average\n", count, side, side,
                jpeg ? "progressive JPEG" : "PNG", double(bytes) / count / 1024);
    std::fflush(stdout);

    SettingKeys::desktopPet.write(true);
    SettingKeys::voice.write(false);
    SettingKeys::behaviorMode.write(QStringLiteral("rest"));
    HttpClients http;
    CloudConfig cloudConfig;
    AuthSession auth(http.general, &cloudConfig);
    Speaker speaker(http.general);
    const auto library = std::make_shared<PetFrameLibrary>();
    DesktopPetController pet(library);

    const MemoryPeak memory;
    const Heartbeat heartbeat;
    QElapsedTimer wall;
    wall.start();
    // As the application: the store notes its pet and shows the panel from the event loop (the pet here
    // is noted the way a start with a pet to show notes it).
    PetStore store(StoreLinks{http, cloudConfig, auth, speaker, &pet});
    pet.setStore(&store);
    pet.setPersona(petId);

    qint64 panelMs = -1;
    qint64 firstMs = -1;
    qint64 allMs = -1;
    qsizetype firstHeld = 0;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (panelMs < 0 && pet.isVisible()) {
            panelMs = wall.elapsed();
        }
        // Asked only once the library holds the pet: asking earlier could read the frames here.
        if (!pet.isVisible() || !library->holdsFrames(petId)) {
            return;
        }
        const QList<SpriteTexturePtr> idle = library->frames(petId, QStringLiteral("idle"));
        const auto& sprite = pet.scene()->pet();
        if (firstMs < 0 && sprite && idle.contains(sprite->texture())) {
            firstMs = wall.elapsed();
            firstHeld = idle.size();
        }
        if (firstMs >= 0 && idle.size() >= count) {
            allMs = wall.elapsed();
            loop.quit();
        }
    });
    poll.start(5);
    QTimer::singleShot(std::chrono::minutes(10), &loop, [&] {
        std::printf("not all in after 10 minutes\n");
        loop.quit();
    });
    loop.exec();
    std::printf(
        "desktop pet: panel after %.2f s, first frame after %.2f s (%lld frames held), all %d after %.2f s; "
        "main thread's longest wait %lld ms; peak memory %.0f MB with its children (children alone %.0f "
        "MB, at most %d at once)\n",
        panelMs / 1000.0, firstMs / 1000.0, static_cast<long long>(firstHeld), count, allMs / 1000.0,
        static_cast<long long>(heartbeat.longestMs()), memory.togetherMb(), memory.childrenMb(),
        memory.mostChildren());
    return 0;
}
