#include "support/TinyWav.h"

#include <QtEndian>
#include <cmath>

namespace orvik::test {

namespace {

void putLE32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void putLE16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

}  // namespace

QByteArray tinyWav(int samples, int sampleRate) {
    const quint32 dataBytes = quint32(samples) * 2;
    QByteArray out;
    out.append("RIFF");
    putLE32(out, 36 + dataBytes);
    out.append("WAVE");
    out.append("fmt ");
    putLE32(out, 16);
    putLE16(out, 1);  // PCM
    putLE16(out, 1);  // mono
    putLE32(out, quint32(sampleRate));
    putLE32(out, quint32(sampleRate) * 2);
    putLE16(out, 2);   // block align
    putLE16(out, 16);  // bits per sample
    out.append("data");
    putLE32(out, dataBytes);
    for (int i = 0; i < samples; ++i) {
        putLE16(out, quint16(qint16(1000 * std::sin(2 * M_PI * 440 * i / sampleRate))));
    }
    return out;
}

}  // namespace orvik::test
