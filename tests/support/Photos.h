#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSize>

namespace orvik::test {

// The image reader's allocation limit (in MB) for the life of the object: lowered, a small photo stands for a
// camera's tens of megapixels, which the reader takes only at a reduced size.
struct AllocationLimit {
    explicit AllocationLimit(int mb) { QImageReader::setAllocationLimit(mb); }
    ~AllocationLimit() { QImageReader::setAllocationLimit(before); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
    int before = QImageReader::allocationLimit();
};

// A photo of noise: it compresses badly, so its file is far larger than a part of it cut off early.
inline QImage noisePhoto(QSize size = {640, 480}) {
    QImage photo(size, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            photo.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * y) % 256, (x ^ y) % 256));
        }
    }
    return photo;
}

// A progressive JPEG as Qt writes it, its frame header rewritten to declare `size` when one is given (at most
// 65535 a side): libjpeg keeps such a picture's coefficients whole, two bytes a sample, whatever it decodes.
// Empty when it cannot be made.
inline QByteArray progressiveJpeg(const QImage& picture, QSize size = {}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    const qsizetype frame = writer.write(picture) ? bytes.indexOf("\xFF\xC2") : -1;
    if (frame < 0) {
        return {};
    }
    if (size.isValid()) {
        const char sides[] = {char(size.height() >> 8), char(size.height()), char(size.width() >> 8),
                              char(size.width())};
        bytes.replace(frame + 5, 4, QByteArray(sides, 4));
    }
    return bytes;
}

// A lossless WebP picture of one colour, `size` at most 16384 a side, in 34 bytes: each of its five prefix
// codes has a single symbol, so its pixels take no bits at all.
inline QByteArray flatLosslessWebp(QSize size) {
    QByteArray stream(1, '\x2f');  // the lossless signature
    int bit = 8;
    const auto put = [&](quint32 value, int count) {  // least significant bit first
        for (int i = 0; i < count; ++i, ++bit) {
            if (bit / 8 == stream.size()) {
                stream += '\0';
            }
            stream[bit / 8] = char(quint8(stream[bit / 8]) | (((value >> i) & 1) << (bit % 8)));
        }
    };
    put(quint32(size.width() - 1), 14);
    put(quint32(size.height() - 1), 14);
    put(0, 1 + 3);      // no alpha; version 0
    put(0, 1 + 1 + 1);  // no transform, no colour cache, one set of prefix codes
    for (const quint32 symbol : {0x80, 0x40, 0x20, 0xFF, 0}) {  // green, red, blue, alpha, distance
        put(1, 1);                                              // a simple code
        put(0, 1);                                              // of one symbol
        put(1, 1);                                              // of eight bits
        put(symbol, 8);
    }
    const auto le32 = [](qsizetype value) {
        QByteArray bytes;
        for (int i = 0; i < 4; ++i) {
            bytes += char(value >> (8 * i));
        }
        return bytes;
    };
    QByteArray chunk = QByteArray("VP8L") + le32(stream.size()) + stream;
    if (stream.size() % 2 != 0) {
        chunk += '\0';
    }
    return QByteArray("RIFF") + le32(4 + chunk.size()) + "WEBP" + chunk;
}

}  // namespace orvik::test
