#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <optional>

#include "platform/TurnGate.h"

namespace orvik {

// Local picture files as the image tools read them: decoded by their content, whatever their name says, and
// turned upright by their EXIF orientation (a HEIF photo's by its own irot and imir).
namespace ImageFile {

// Larger files are refused unread.
inline constexpr qint64 kMaxFileBytes = qint64(100) << 20;
// The most pixels a picture is decoded with (a 4096 × 4096 square): every use of a photo here is smaller, and
// a camera's 40 or 100 megapixels would not fit the image reader's allocation limit.
inline constexpr qint64 kMaxDecodedPixels = qint64(4096) * 4096;
// A HEIF photo, and a lossless WebP picture or one with alpha, is decoded whole before it is scaled down, so
// one of more pixels (an 8192 × 8192 square; phones save at most 48 megapixels) is refused undecoded.
inline constexpr qint64 kMaxWholePixels = qint64(8192) * 8192;
// What a picture that declares no density counts as (typographic points: one pixel per point).
inline constexpr double kDefaultDpi = 72;

struct Picture {
    // At most kMaxDecodedPixels, and within the image reader's allocation limit: a larger picture is decoded
    // at a reduced size with its aspect ratio.
    QImage image;
    // The size in points (1/72 inch) of the whole picture as stored, at the density the file declares.
    QSizeF points;
};

// Nothing for a path that is no regular file, a file over kMaxFileBytes, or one no decoder of ours reads
// (also one that cannot be decoded within the allocation limit even at a reduced size, a JPEG or PNG whose
// data ends before the picture does, an SVG drawing whatever it is called, a HEIF photo whose coded pictures
// are larger than it declares, a lossless WebP picture or one with alpha, or a progressive JPEG, of more than
// kMaxWholePixels, and a HEIF photo or a WebP picture too large to decode whole when its decoder module
// cannot be loaded).
//
// A file from outside can make a decoder take far more memory and time than its size and declared size say,
// in ways no check of its headers foresees: it is decoded in a child process, the picture reader (kReader),
// under kReaderAddressSpace and kReaderCpuSeconds, and only the decoded picture comes back. So whatever the
// file, this process grows by at most the picture and never ends because of it. Nothing, too, when the reader
// cannot be found or started, fails or outlives kReaderTimeout. At most kReadersAtOnce readers run at once:
// a read waits for its turn (reads go in the order they came), then blocks the calling thread while it
// decodes.
std::optional<Picture> read(const QString& path);

// read() of a picture that came over the network (a relay's or a service's answer): the same reader, the
// same limits. Nothing also for bytes over kMaxFileBytes.
std::optional<Picture> decode(const QByteArray& bytes);

// The picture reader's program, looked for beside the program's modules (installed, then built).
inline constexpr char kReader[] = "orvik-picture-reader";
inline constexpr qint64 kReaderAddressSpace = qint64(1024) << 20;
inline constexpr int kReaderCpuSeconds = 30;
inline constexpr int kReaderTimeoutSeconds = 60;
// What the readers running at once may take together: a pet's frames are read on every core, and a reader
// per core at its limit would take the machine's memory.
inline constexpr qint64 kReadersAddressSpace = qint64(2048) << 20;
inline constexpr int kReadersAtOnce = int(kReadersAddressSpace / kReaderAddressSpace);
static_assert(kReadersAtOnce >= 1);
// The turns of the readers: read() holds one while its reader runs.
TurnGate& readerTurns();

// read() by the reader program `reader` (read() runs kReader), under the same limits, with the same
// arguments: the picture, the file it writes the picture to and the image reader's allocation limit in MB.
std::optional<Picture> readWith(const QString& reader, const QString& path);

// read() in this process, with no bound but the checks above: only for the picture reader, which runs under
// those limits.
std::optional<Picture> readHere(const QString& path);

// The picture as the reader hands it back (a short header, then the rows of 32-bit pixels), written to `out`,
// and read back; none for bytes that are no such picture or one larger than kMaxDecodedPixels.
bool writePacked(const Picture& picture, QIODevice& out);
std::optional<Picture> unpacked(QByteArray bytes);
// The most bytes writePacked() writes.
qint64 maxPackedBytes();

// The size `stored` is decoded at: unchanged when it fits `maxPixels`, else the largest of 7/8, 6/8 ... 1/8
// of it that fits (the JPEG decoder's own steps), else scaled to fit; never up, each side at least 1.
QSize decodeSize(QSize stored, qint64 maxPixels);

// The density (dots per inch across, down) that a PNG (pHYs in metres) or JPEG (JFIF, else EXIF) declares
// for its stored pixels; none when it declares none.
std::optional<QPointF> declaredDpi(const QByteArray& bytes);

}  // namespace ImageFile
}  // namespace orvik
