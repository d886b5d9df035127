/*
 * Builds the header field by field in file order, writing each number little-endian whatever the
 * host's byte order.
 */
#include "platform/WavHeader.h"

#include <QtEndian>

namespace orvik::WavHeader {

namespace {

void putLE32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putLE16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

}  // namespace

QByteArray pcm16(int sampleRate, int channels, qint64 dataBytes) {
    constexpr int kBytesPerSample = 2;
    const quint16 blockAlign = quint16(channels * kBytesPerSample);
    QByteArray out;
    out.reserve(44);
    out.append("RIFF");
    // The RIFF size leaves out its own first eight bytes: 44 - 8 = 36, so 1000 data bytes give
    // 1036.
    putLE32(out, quint32(36 + dataBytes));
    out.append("WAVE");
    out.append("fmt ");
    putLE32(out, 16);  // the size of a plain PCM format block
    putLE16(out, 1);   // PCM
    putLE16(out, quint16(channels));
    putLE32(out, quint32(sampleRate));
    // Bytes per second: 48000 Hz in stereo has a block of 4 bytes, giving 192000.
    putLE32(out, quint32(sampleRate) * blockAlign);
    putLE16(out, blockAlign);
    putLE16(out, kBytesPerSample * 8);
    out.append("data");
    putLE32(out, quint32(dataBytes));
    return out;
}

}  // namespace orvik::WavHeader
