#pragma once

#include <QByteArray>

namespace orvik::WavHeader {

// The 44-byte header of a WAV file (RIFF) holding `dataBytes` of 16-bit little-endian PCM.
QByteArray pcm16(int sampleRate, int channels, qint64 dataBytes);

}  // namespace orvik::WavHeader
