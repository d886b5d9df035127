// What a hostile photo costs the image reader: a 16000 × 16000 picture coded in 56 KB, hidden behind a
// small declared size as one picture, one grid tile or every tile of a 4 × 4 grid; a 16384 × 16384 grid
// (one 1024 × 1024 picture laid out 16 × 16 times) as the tile of a 512 × 512 grid, under an identity or in
// an overlay declaring 512 × 512; an overlay with 32-bit fields declaring 512 × 512 over a 23000 × 23000
// canvas; a 34-byte lossless WebP of 16384 × 16384. Files that name their boxes twice: a second iinf that
// calls a grid laid out on 24576 × 24576 (second-iinf) or the 16000 × 16000 picture (second-iinf-16000)
// something else, a first idat that lays a grid out on 32767 × 32767 (first-idat), 400 iloc boxes each
// laying the picture out as the whole 20 MB file (many-iloc). A chain of 9 identities (chain-9); a 10-bit
// 4:4:4 8192 × 8192 picture with a 10-bit alpha channel (ten-bit-alpha); a 1 KB progressive JPEG declaring
// 46336 × 46336 (progressive-jpeg); a lossy 8200 × 8200 WebP with alpha (lossy-alpha-webp). And what the
// largest photo it reads costs: an 8192 × 8192 grid of 512 × 512 tiles as phones save them, a 12-megapixel
// phone photo as HEIC (phone-heic) or JPEG (phone-jpeg), or one picture of an HEVC stream (made, say, with
// ffmpeg's libx265) declaring its own size. Prints whether the photo was read, the wall time and this
// process's CPU seconds, how far this process's peak memory grew, and the largest peak of the picture
// reader it ran. One file per run, so that each peak is its own:
//
//   bench_heif_bomb picture|tile|grid|nested-grid|identity|overlay|wide-overlay|lossless-webp|largest-grid
//   bench_heif_bomb second-iinf|second-iinf-16000|first-idat|many-iloc|chain-9|ten-bit-alpha
//   bench_heif_bomb progressive-jpeg|lossy-alpha-webp|phone-heic|phone-jpeg
//   bench_heif_bomb stream <file.hevc> <width> <height>
//
// With --in-process last, the photo is decoded in this process instead of the picture reader (no limits).
#include <sys/resource.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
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

// A photo's colours: quarters, so that the codec has something to code.
QImage photo(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 2, size.height() / 2, Qt::red);
    painter.fillRect(size.width() / 2, size.height() / 2, size.width() / 2, size.height() / 2, Qt::blue);
    return image;
}

// The files that name their boxes twice, and the other hostile files of the round.
QByteArray namedTwice(const char* kind, const test::HevcPicture& huge) {
    QImage tileImage(256, 256, QImage::Format_RGB32);
    tileImage.fill(Qt::darkCyan);
    const test::HevcPicture tile = test::hevcPictureOf(test::heicFile(tileImage));
    if (std::strcmp(kind, "second-iinf") == 0) {
        return test::heicHidingGrid(tile, {24576, 24576}, [](test::HeifItems& items, quint32 grid) {
            items.addToMeta(test::heifFullBox("iinf", 0, 0,
                                              QByteArray::fromHex("0002") + test::heifInfe(1, "hvc1") +
                                                  test::heifInfe(grid, "mime")),
                            false);
        });
    }
    if (std::strcmp(kind, "first-idat") == 0) {
        return test::heicHidingGrid(tile, {512, 512}, [](test::HeifItems& items, quint32) {
            items.addToMeta(test::heifGridIdat({32767, 32767}), true);
        });
    }
    if (std::strcmp(kind, "chain-9") == 0) {
        return test::heicIdentityChain(tile, 9);
    }
    test::HeifItems items;
    if (std::strcmp(kind, "ten-bit-alpha") == 0) {
        const quint32 colour = items.picture(test::tenBit444HevcPicture(), {8192, 8192});
        items.giveAlpha(colour, items.picture(test::tenBitAlphaHevcPicture(), {8192, 8192}));
        return items.file(colour);
    }
    const quint32 picture = items.picture(tile, {256, 256});
    if (std::strcmp(kind, "second-iinf-16000") == 0) {
        const quint32 bomb = items.picture(huge, {100, 100});
        items.addToMeta(test::heifFullBox("iinf", 0, 0,
                                          QByteArray::fromHex("0002") + test::heifInfe(picture, "hvc1") +
                                              test::heifInfe(bomb, "mime")),
                        false);
        return items.file(bomb);
    }
    if (std::strcmp(kind, "many-iloc") == 0) {
        for (int i = 0; i < 400; ++i) {
            items.addToMeta(test::heifWholeFileIloc(picture), false);
        }
        const QByteArray file = items.file(picture);
        return file + test::heifBox("free", QByteArray((20 << 20) - file.size() - 8, '\0'));
    }
    return {};
}

QByteArray jpegOf(const QImage& image, bool progressive) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Decoded in this process, as before the picture reader, to compare its cost.
    const bool inProcess = argc > 2 && std::strcmp(argv[argc - 1], "--in-process") == 0;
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
    } else if (const QByteArray twice = namedTwice(kind, huge); !twice.isEmpty()) {
        file = twice;
    } else if (std::strcmp(kind, "progressive-jpeg") == 0) {
        file = jpegOf(photo({64, 64}), true);
        const qsizetype frame = file.indexOf("\xFF\xC2");
        file.replace(frame + 5, 4, QByteArray::fromHex("b500b500"));  // 46336 high and wide
    } else if (std::strcmp(kind, "lossy-alpha-webp") == 0) {
        QFile webp(QStringLiteral(ORVIK_SOURCE_DIR "/tests/support/pictures/flat-alpha-8200.webp"));
        file = webp.open(QIODevice::ReadOnly) ? webp.readAll() : QByteArray();
    } else if (std::strcmp(kind, "phone-heic") == 0) {
        file = test::heicFile(photo({4032, 3024}), 6);
    } else if (std::strcmp(kind, "phone-jpeg") == 0) {
        file = jpegOf(photo({4032, 3024}), false);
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
    QElapsedTimer wall;
    wall.start();
    const auto picture = inProcess ? ImageFile::readHere(out.fileName()) : ImageFile::read(out.fileName());
    const qint64 ms = wall.elapsed();
    rusage reader{};
    getrusage(RUSAGE_CHILDREN, &reader);
    std::printf(
        "%s: %lld bytes, %s, %lld ms, %.1f s of CPU here, peak memory here grew by %.0f MB, "
        "the reader's peak %.0f MB\n",
        kind, static_cast<long long>(out.size()), picture ? "read" : "refused", static_cast<long long>(ms),
        cpuSeconds() - cpu, double(peak.grownBytes()) / (1 << 20), double(reader.ru_maxrss) / 1024);
    return 0;
}
