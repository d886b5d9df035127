/*
 * Appends a 440 Hz sine of amplitude 1000 to a header sized beforehand at two bytes a sample: 800
 * samples make 1600 bytes.
 */
#include "support/TinyWav.h"

#include <QtEndian>
#include <cmath>

#include "platform/WavHeader.h"

namespace orvik::test {

QByteArray tinyWav(int samples, int sampleRate) {
    QByteArray out = WavHeader::pcm16(sampleRate, 1, qint64(samples) * 2);
    for (int i = 0; i < samples; ++i) {
        char bytes[2];
        qToLittleEndian(qint16(1000 * std::sin(2 * M_PI * 440 * i / sampleRate)), bytes);
        out.append(bytes, 2);
    }
    return out;
}

}  // namespace orvik::test
