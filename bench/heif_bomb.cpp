// What a hostile photo costs the image reader: a 16000 × 16000 picture coded in 56 KB, hidden behind a
// small declared size as one picture, one grid tile or every tile of a 4 × 4 grid; a 16384 × 16384 grid
// (one 1024 × 1024 picture laid out 16 × 16 times) as the tile of a 512 × 512 grid, under an identity or in
// an overlay declaring 512 × 512; an overlay with 32-bit fields declaring 512 × 512 over a 23000 × 23000
// canvas; a 34-byte lossless WebP of 16384 × 16384. And what the largest photo it reads costs: an
// 8192 × 8192 grid of 512 × 512 tiles as phones save them, or one picture of an HEVC stream (made, say, with
// ffmpeg's libx265) declaring its own size. Prints whether the photo was read, the CPU seconds and the
// process's peak memory. One file per run, so that each peak is its own:
//
//   bench_heif_bomb picture|tile|grid|nested-grid|identity|overlay|wide-overlay|lossless-webp|largest-grid
//   bench_heif_bomb stream <file.hevc> <width> <height>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "CpuTime.h"
#include "platform/ImageFile.h"
#include "support/PeakMemory.h"
#include "support/Photos.h"
#include "support/heif/HeicFile.h"

using namespace orvik;

namespace {

std::optional<test::Hidden> hiddenKind(const char* kind) {
    const std::pair<const char*, test::Hidden> kinds[] = {{"nested-grid", test::Hidden::gridInAGrid},
                                                          {"identity", test::Hidden::gridUnderAnIdentity},
                                                          {"overlay", test::Hidden::gridInAnOverlay},
                                                          {"wide-overlay", test::Hidden::wideOverlayCanvas}};
    for (const auto& [name, hidden] : kinds) {
        if (std::strcmp(kind, name) == 0) {
            return hidden;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const char* kind = argc > 1 ? argv[1] : "grid";
    const test::HevcPicture huge = test::hugeHevcPicture();
    QByteArray file;
    if (std::strcmp(kind, "picture") == 0) {
        file = test::heicOf(huge, {100, 100});
    } else if (std::strcmp(kind, "largest-grid") == 0) {
        QImage tile(512, 512, QImage::Format_RGB32);
        tile.fill(Qt::darkCyan);
        file = test::heicGrid(test::hevcPictureOf(test::heicFile(tile)), {512, 512}, 16, 16, {8192, 8192});
    } else if (std::strcmp(kind, "largest-alpha") == 0) {
        QImage picture(8192, 8192, QImage::Format_ARGB32);
        picture.fill(QColor(0, 128, 128, 100));
        file = test::heicFile(picture);
    } else if (std::strcmp(kind, "stream") == 0 && argc > 4) {
        QFile stream(QString::fromLocal8Bit(argv[2]));
        if (stream.open(QIODevice::ReadOnly)) {
            file = test::heicOf(test::hevcPictureOfStream(stream.readAll()),
                                {std::atoi(argv[3]), std::atoi(argv[4])});
        }
    } else if (const auto hidden = hiddenKind(kind)) {
        QImage tile(1024, 1024, QImage::Format_RGB32);
        tile.fill(Qt::darkCyan);
        file = test::heicHiding(*hidden, test::hevcPictureOf(test::heicFile(tile)));
    } else if (std::strcmp(kind, "lossless-webp") == 0) {
        file = test::flatLosslessWebp({16384, 16384});
    } else if (std::strcmp(kind, "tile") == 0) {
        file = test::heicGrid(huge, {512, 512}, 1, 1, {512, 512});
    } else {
        file = test::heicGrid(huge, {512, 512}, 4, 4, {2048, 2048});
    }
    QTemporaryDir dir;
    // Named as a JPEG: the reader goes by the content.
    QFile out(dir.filePath("bomb.jpg"));
    if (file.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
        std::fprintf(stderr, "could not make the file\n");
        return 1;
    }
    out.close();
    file.clear();
    const test::PeakMemory peak;
    const double cpu = cpuSeconds();
    const auto picture = ImageFile::read(out.fileName());
    std::printf("%s: %lld bytes, %s, %.1f s of CPU, peak memory grew by %.0f MB\n", kind,
                static_cast<long long>(out.size()), picture ? "read" : "refused", cpuSeconds() - cpu,
                double(peak.grownBytes()) / (1 << 20));
    return 0;
}
