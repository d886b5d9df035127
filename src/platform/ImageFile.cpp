#include "platform/ImageFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/HeifModule.h"
#include "platform/LoadableModule.h"
#include "platform/PrivateTempDir.h"
#include "platform/WebpModule.h"

namespace orvik::ImageFile {

namespace {

constexpr double kInchesPerMetre = 100 / 2.54;
constexpr double kCmPerInch = 2.54;

// Reads unsigned integers out of `bytes` at a position, none when they would lie beyond its end.
class Bytes {
public:
    explicit Bytes(const QByteArray& bytes, bool littleEndian = false)
        : bytes_(bytes), littleEndian_(littleEndian) {}

    std::optional<quint32> read(qsizetype at, int size) const {
        if (at < 0 || size < 1 || size > 4 || at > bytes_.size() - size) {
            return std::nullopt;
        }
        quint32 value = 0;
        for (int i = 0; i < size; ++i) {
            const int index = littleEndian_ ? size - 1 - i : i;
            value = (value << 8) | quint8(bytes_[at + index]);
        }
        return value;
    }
    bool startsWith(qsizetype at, const QByteArray& prefix) const {
        return at >= 0 && at <= bytes_.size() - prefix.size() && bytes_.mid(at, prefix.size()) == prefix;
    }

private:
    const QByteArray& bytes_;
    bool littleEndian_;
};

std::optional<QPointF> positive(double x, double y) {
    if (!(x > 0) || !(y > 0)) {
        return std::nullopt;
    }
    return QPointF(x, y);
}

std::optional<QPointF> pngDpi(const QByteArray& png) {
    const Bytes bytes(png);
    qsizetype at = 8;
    while (true) {
        const auto length = bytes.read(at, 4);
        if (!length || bytes.startsWith(at + 4, "IDAT") || bytes.startsWith(at + 4, "IEND")) {
            return std::nullopt;
        }
        if (bytes.startsWith(at + 4, "pHYs") && *length == 9) {
            const auto x = bytes.read(at + 8, 4);
            const auto y = bytes.read(at + 12, 4);
            const auto unit = bytes.read(at + 16, 1);
            // Unit 0 gives only the aspect ratio of the pixels.
            if (!x || !y || unit != 1u) {
                return std::nullopt;
            }
            return positive(*x / kInchesPerMetre, *y / kInchesPerMetre);
        }
        at += 12 + qsizetype(*length);
    }
}

std::optional<QPointF> jfifDpi(const QByteArray& segment) {
    const Bytes bytes(segment);
    if (!bytes.startsWith(0, QByteArray("JFIF\0", 5))) {
        return std::nullopt;
    }
    const auto unit = bytes.read(7, 1);
    const auto x = bytes.read(8, 2);
    const auto y = bytes.read(10, 2);
    if (!unit || !x || !y) {
        return std::nullopt;
    }
    if (*unit == 1) {
        return positive(*x, *y);
    }
    if (*unit == 2) {
        return positive(*x * kCmPerInch, *y * kCmPerInch);
    }
    return std::nullopt;
}

std::optional<QPointF> exifDpi(const QByteArray& segment) {
    if (!segment.startsWith(QByteArray("Exif\0\0", 6))) {
        return std::nullopt;
    }
    const QByteArray tiff = segment.mid(6);
    const bool little = tiff.startsWith("II");
    if (!little && !tiff.startsWith("MM")) {
        return std::nullopt;
    }
    const Bytes bytes(tiff, little);
    const auto ifd = bytes.read(4, 4);
    const auto count = ifd ? bytes.read(*ifd, 2) : std::nullopt;
    if (bytes.read(2, 2) != 42u || !count) {
        return std::nullopt;
    }
    auto rational = [&](qsizetype entry) -> std::optional<double> {
        const auto offset = bytes.read(entry + 8, 4);
        const auto numerator = offset ? bytes.read(*offset, 4) : std::nullopt;
        const auto denominator = offset ? bytes.read(*offset + 4, 4) : std::nullopt;
        if (bytes.read(entry + 2, 2) != 5u || !numerator || !denominator || *denominator == 0) {
            return std::nullopt;
        }
        return double(*numerator) / double(*denominator);
    };
    std::optional<double> x;
    std::optional<double> y;
    quint32 unit = 2;  // inches unless the file says otherwise
    for (quint32 i = 0; i < *count; ++i) {
        const qsizetype entry = qsizetype(*ifd) + 2 + 12 * qsizetype(i);
        const auto tag = bytes.read(entry, 2);
        if (!tag) {
            return std::nullopt;
        }
        if (*tag == 0x011A) {
            x = rational(entry);
        } else if (*tag == 0x011B) {
            y = rational(entry);
        } else if (*tag == 0x0128 && bytes.read(entry + 2, 2) == 3u) {
            unit = bytes.read(entry + 8, 2).value_or(0);
        }
    }
    if (!x || !y) {
        return std::nullopt;
    }
    if (unit == 2) {
        return positive(*x, *y);
    }
    if (unit == 3) {
        return positive(*x * kCmPerInch, *y * kCmPerInch);
    }
    return std::nullopt;
}

// Calls `each` with the marker, position and length of every segment of a JPEG's headers, up to its first
// scan, until it returns false.
void forEachJpegHeader(const QByteArray& jpeg,
                       const std::function<bool(quint32 marker, qsizetype at, quint32 length)>& each) {
    const Bytes bytes(jpeg);
    qsizetype at = 2;
    while (bytes.read(at, 1) == 0xFFu) {
        const auto marker = bytes.read(at + 1, 1);
        if (!marker || *marker == 0xDA || *marker == 0xD9) {
            return;  // the image data starts, or the file ends
        }
        if (*marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const auto length = bytes.read(at + 2, 2);
        if (!length || *length < 2 || !each(*marker, at, *length)) {
            return;
        }
        at += 2 + qsizetype(*length);
    }
}

std::optional<QPointF> jpegDpi(const QByteArray& jpeg) {
    std::optional<QPointF> jfif;
    std::optional<QPointF> exif;
    forEachJpegHeader(jpeg, [&](quint32 marker, qsizetype at, quint32 length) {
        const QByteArray segment = jpeg.mid(at + 4, qsizetype(length) - 2);
        if (marker == 0xE0 && !jfif) {
            jfif = jfifDpi(segment);
        } else if (marker == 0xE1 && !exif) {
            exif = exifDpi(segment);
        }
        return true;
    });
    // The container's own header first; a camera's EXIF speaks where JFIF gives only an aspect ratio.
    return jfif ? jfif : exif;
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);
const QByteArray kJpegStart("\xFF\xD8", 2);

bool isPng(const QByteArray& bytes) {
    return bytes.startsWith(kPngSignature);
}

bool isJpeg(const QByteArray& bytes) {
    return bytes.startsWith(kJpegStart);
}

// The position of the first marker at or after `at` in a JPEG's entropy-coded data, where a 0xFF is followed
// by 0x00 (a stuffed byte), a restart marker or more fill; -1 when the data ends first.
qsizetype nextJpegMarker(const QByteArray& jpeg, qsizetype at) {
    while (true) {
        at = jpeg.indexOf('\xFF', at);
        if (at < 0 || at + 1 >= jpeg.size()) {
            return -1;
        }
        const quint8 next = quint8(jpeg[at + 1]);
        if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
            at += 1;
            continue;
        }
        return at;
    }
}

// Whether the JPEG runs to its end-of-image marker. One cut short (a photo still being copied or synced) is
// decoded by libjpeg with a "premature end of data" warning into a picture whose missing part is grey, which
// would pass for the photo.
bool jpegComplete(const QByteArray& jpeg) {
    const Bytes bytes(jpeg);
    qsizetype at = kJpegStart.size();
    while (true) {
        // As libjpeg does, bytes before a marker are skipped.
        at = jpeg.indexOf('\xFF', at);
        if (at < 0) {
            return false;
        }
        const auto marker = bytes.read(at + 1, 1);
        if (!marker) {
            return false;
        }
        if (*marker == 0xD9) {
            return true;
        }
        if (*marker == 0xFF || *marker == 0x00) {  // fill, or a stray byte
            at += 1;
            continue;
        }
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD8)) {  // markers without a segment
            at += 2;
            continue;
        }
        const auto length = bytes.read(at + 2, 2);
        if (!length || *length < 2 || qsizetype(*length) > jpeg.size() - at - 2) {
            return false;
        }
        at += 2 + qsizetype(*length);
        if (*marker == 0xDA) {  // a scan: its coded data follows the header
            at = nextJpegMarker(jpeg, at);
            if (at < 0) {
                return false;
            }
        }
    }
}

// The size a progressive JPEG's frame header declares; none for another JPEG. libjpeg keeps a progressive
// picture's coefficients whole (two bytes a sample) whatever size it is asked to scale to.
std::optional<qint64> progressiveJpegPixels(const QByteArray& jpeg) {
    const Bytes bytes(jpeg);
    std::optional<qint64> pixels;
    forEachJpegHeader(jpeg, [&](quint32 marker, qsizetype at, quint32) {
        // SOF2, SOF6, SOF10 and SOF14: the progressive frames, Huffman or arithmetic coded.
        if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) {
            const auto height = bytes.read(at + 5, 2);
            const auto width = bytes.read(at + 7, 2);
            if (height && width) {
                pixels = qint64(*width) * *height;
            }
            return false;
        }
        return true;
    });
    return pixels;
}

// The major or a compatible brand of the file's ftyp box that says it holds a HEIF picture (HEVC-coded or
// another codec), whatever the file is called.
bool isHeif(const QByteArray& file) {
    static const QList<QByteArray> kBrands{"heic", "heix", "heim", "heis", "hevc", "hevx",
                                           "hevm", "hevs", "mif1", "msf1", "mif2"};
    const Bytes bytes(file);
    const auto size = bytes.read(0, 4);
    if (!size || *size < 16 || qsizetype(*size) > file.size() || !bytes.startsWith(4, "ftyp")) {
        return false;
    }
    const auto branded = [&](qsizetype at) { return kBrands.contains(file.mid(at, 4)); };
    if (branded(8)) {
        return true;
    }
    // After the major brand comes the minor version, then the compatible brands.
    for (qsizetype at = 16; at + 4 <= qsizetype(*size); at += 4) {
        if (branded(at)) {
            return true;
        }
    }
    return false;
}

// The pixels a decoded picture may have: ours, and no more than the reader may allocate for one picture
// (32-bit pixels).
qint64 decodeBudget() {
    const int limitMb = QImageReader::allocationLimit();
    if (limitMb <= 0) {
        return kMaxDecodedPixels;
    }
    return std::min(kMaxDecodedPixels, (qint64(limitMb) << 20) / 4);
}

// A HEIF picture through libheif, which cannot decode at a reduced size: the picture is decoded whole (up to
// kMaxWholePixels) and then scaled down to what any other picture would be decoded at. It declares no density
// that we read, so its points are its pixels.
std::optional<Picture> readHeif(const QByteArray& bytes) {
    // Without the module the loader has said why on standard error; the picture is one we cannot read.
    const HeifModule* heif = LoadableModule::kept<HeifModule>();
    if (!heif) {
        return std::nullopt;
    }
    std::optional<QImage> decoded = heif->decode(bytes, kMaxWholePixels, nullptr);
    if (!decoded || decoded->isNull()) {
        return std::nullopt;
    }
    const QSize whole = decoded->size();
    const QSize size = decodeSize(whole, decodeBudget());
    const QImage::Format format = decoded->hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    QImage image =
        size == whole
            ? decoded->convertToFormat(format)
            : decoded->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(format);
    if (image.isNull()) {
        return std::nullopt;
    }
    image.setDevicePixelRatio(1);
    return Picture{std::move(image), QSizeF(whole)};
}

// A still WebP picture too large to decode whole, which Qt's reader cannot scale while it decodes: libwebp
// does, but only for a lossy picture without alpha. WebP declares no density that we read, so its points are
// its pixels.
std::optional<Picture> readWebpReduced(const QByteArray& bytes, QSize stored, QSize size) {
    const WebpModule* webp = LoadableModule::kept<WebpModule>();
    std::optional<QImage> image = webp ? webp->decodeScaled(bytes, size, kMaxWholePixels) : std::nullopt;
    if (!image) {
        return std::nullopt;
    }
    image->setDevicePixelRatio(1);
    return Picture{std::move(*image), QSizeF(stored)};
}

const QByteArray kPackedMagic("ORVIKPIC");
// The magic, then the width, height and QImage format (32 bits each), then the points across and down (the
// bits of two doubles), all little-endian.
constexpr qsizetype kPackedHeader = 8 + 3 * 4 + 2 * 8;

// The picture reader's program; empty when it is in none of the folders, which is said once.
QString readerProgram() {
    static const QString found = [] {
        for (const QString& folder : LoadableModule::searchPath()) {
            const QFileInfo program(QDir(folder).filePath(QString::fromLatin1(kReader)));
            if (!program.isFile() || !program.isExecutable()) {
                continue;
            }
            if (const std::optional<QString> refused =
                    LoadableModule::distrusted(program.absoluteFilePath())) {
                qWarning("[IMAGE] picture reader refused: %s", qPrintable(*refused));
                continue;
            }
            return program.canonicalFilePath();
        }
        qWarning("[IMAGE] no picture reader %s in %s: pictures are not read", kReader,
                 qPrintable(LoadableModule::searchPath().join(QStringLiteral(", "))));
        return QString();
    }();
    return found;
}

}  // namespace

std::optional<QPointF> declaredDpi(const QByteArray& bytes) {
    if (isPng(bytes)) {
        return pngDpi(bytes);
    }
    if (isJpeg(bytes)) {
        return jpegDpi(bytes);
    }
    return std::nullopt;
}

std::optional<Picture> readHere(const QString& path) {
    const std::optional<QByteArray> bytes = readRegularFile(path, kMaxFileBytes);
    if (!bytes || bytes->isEmpty()) {
        return std::nullopt;
    }
    if (isHeif(*bytes)) {
        return readHeif(*bytes);
    }
    // libpng refuses a PNG cut short; libjpeg only warns and fills in the rest.
    if (isJpeg(*bytes) && !jpegComplete(*bytes)) {
        return std::nullopt;
    }
    if (isJpeg(*bytes) && progressiveJpegPixels(*bytes).value_or(0) > kMaxWholePixels) {
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // A drawing, no photo; and its <image> elements would read other pictures off the disk into ours.
    const QByteArray format = reader.format();
    if (format == "svg" || format == "svgz") {
        return std::nullopt;
    }
    reader.setAutoTransform(true);
    // The size as stored, before any turn; the scaled size is given in the same orientation.
    const QSize stored = reader.size();
    if (stored.isValid()) {
        const QSize decoded = decodeSize(stored, decodeBudget());
        if (decoded != stored) {
            if (format == "webp" && !reader.supportsOption(QImageIOHandler::ScaledSize)) {
                return readWebpReduced(*bytes, stored, decoded);
            }
            reader.setScaledSize(decoded);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    QPointF dpi = declaredDpi(*bytes).value_or(QPointF(kDefaultDpi, kDefaultDpi));
    QSizeF whole = stored.isValid() ? QSizeF(stored) : QSizeF(image.size());
    if (turned) {
        dpi = dpi.transposed();
        if (stored.isValid()) {
            whole.transpose();
        }
    }
    image.setDevicePixelRatio(1);
    const QSizeF points(whole.width() * kDefaultDpi / dpi.x(), whole.height() * kDefaultDpi / dpi.y());
    return Picture{std::move(image), points};
}

std::optional<Picture> read(const QString& path) {
    return readWith(readerProgram(), path);
}

std::optional<Picture> readWith(const QString& reader, const QString& path) {
    const std::optional<QString> temp = PrivateTempDir::path();
    if (reader.isEmpty() || !temp) {
        return std::nullopt;
    }
    const QTemporaryDir scratch(QDir(*temp).filePath(QStringLiteral("picture-XXXXXX")));
    if (!scratch.isValid()) {
        return std::nullopt;
    }
    const QString out = scratch.filePath(QStringLiteral("picture"));
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer reserves terabytes of address space for its shadow memory: a reader built with it
    // could not start under the limit.
    const qint64 addressSpace = 0;
#else
    const qint64 addressSpace = kReaderAddressSpace;
#endif
    const ChildProcess::Limits limits{addressSpace, kReaderCpuSeconds, maxPackedBytes()};
    std::optional<ChildOutput> ran;
    {
        const TurnGate::Turn turn(readerTurns());
        ran = ChildProcess::run(
            reader,
            {QFileInfo(path).absoluteFilePath(), out, QString::number(QImageReader::allocationLimit())},
            std::chrono::seconds(kReaderTimeoutSeconds), {}, std::chrono::seconds(1), limits);
    }
    if (!ran || ran->crashed || ran->exitCode != 0) {
        return std::nullopt;
    }
    std::optional<QByteArray> bytes = readRegularFile(out, maxPackedBytes());
    return bytes ? unpacked(std::move(*bytes)) : std::nullopt;
}

TurnGate& readerTurns() {
    static TurnGate turns(kReadersAtOnce);
    return turns;
}

std::optional<Picture> decode(const QByteArray& bytes) {
    const std::optional<QString> temp = PrivateTempDir::path();
    if (bytes.isEmpty() || bytes.size() > kMaxFileBytes || !temp) {
        return std::nullopt;
    }
    QTemporaryFile file(QDir(*temp).filePath(QStringLiteral("picture-XXXXXX")));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        return std::nullopt;
    }
    return read(file.fileName());
}

qint64 maxPackedBytes() {
    return kPackedHeader + kMaxDecodedPixels * 4;
}

bool writePacked(const Picture& picture, QIODevice& out) {
    const QImage image = picture.image.convertToFormat(
        picture.image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) {
        return false;
    }
    QByteArray header(kPackedHeader, Qt::Uninitialized);
    char* at = header.data();
    std::memcpy(at, kPackedMagic.constData(), 8);
    const auto put32 = [&](quint32 value, int index) { qToLittleEndian(value, at + 8 + 4 * index); };
    put32(quint32(image.width()), 0);
    put32(quint32(image.height()), 1);
    put32(quint32(image.format()), 2);
    for (int i = 0; i < 2; ++i) {
        const double side = i == 0 ? picture.points.width() : picture.points.height();
        quint64 bits = 0;
        std::memcpy(&bits, &side, sizeof bits);
        qToLittleEndian(bits, at + 20 + 8 * i);
    }
    if (out.write(header) != header.size()) {
        return false;
    }
    const qsizetype row = qsizetype(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) {
        if (out.write(reinterpret_cast<const char*>(image.constScanLine(y)), row) != row) {
            return false;
        }
    }
    return true;
}

std::optional<Picture> unpacked(QByteArray bytes) {
    if (bytes.size() < kPackedHeader || !bytes.startsWith(kPackedMagic)) {
        return std::nullopt;
    }
    const char* at = bytes.constData();
    const qint64 width = qFromLittleEndian<quint32>(at + 8);
    const qint64 height = qFromLittleEndian<quint32>(at + 12);
    const auto format = QImage::Format(qFromLittleEndian<quint32>(at + 16));
    double points[2];
    for (int i = 0; i < 2; ++i) {
        const quint64 bits = qFromLittleEndian<quint64>(at + 20 + 8 * i);
        std::memcpy(&points[i], &bits, sizeof bits);
    }
    if (width < 1 || height < 1 || width * height > kMaxDecodedPixels ||
        (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32) ||
        bytes.size() != kPackedHeader + width * height * 4 || !(points[0] > 0) || !(points[1] > 0)) {
        return std::nullopt;
    }
    // The rows stay where they were read (the header keeps them on 32-bit boundaries), kept with the image.
    auto* kept = new QByteArray(std::move(bytes));
    QImage image(
        reinterpret_cast<uchar*>(kept->data()) + kPackedHeader, int(width), int(height), qsizetype(width) * 4,
        format, [](void* held) { delete static_cast<QByteArray*>(held); }, kept);
    if (image.isNull()) {
        delete kept;
        return std::nullopt;
    }
    return Picture{std::move(image), QSizeF(points[0], points[1])};
}

QSize decodeSize(QSize stored, qint64 maxPixels) {
    const auto area = [](QSize size) { return qint64(size.width()) * size.height(); };
    if (stored.isEmpty() || maxPixels <= 0 || area(stored) <= maxPixels) {
        return stored;
    }
    // In eighths first: the steps the JPEG decoder shrinks by while it decodes (rounding up, as it does), so
    // it never holds more pixels than the result.
    for (int eighths = 7; eighths >= 1; --eighths) {
        const QSize scaled((stored.width() * eighths + 7) / 8, (stored.height() * eighths + 7) / 8);
        if (area(scaled) <= maxPixels) {
            return scaled;
        }
    }
    const double k = std::sqrt(double(maxPixels) / double(area(stored)));
    return {std::max(1, int(stored.width() * k)), std::max(1, int(stored.height() * k))};
}

}  // namespace orvik::ImageFile
