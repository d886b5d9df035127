#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace orvik {

// Decoded sound ready for an output device: interleaved signed 16-bit samples in the machine's byte order.
struct PcmClip {
    QByteArray samples;
    int sampleRate = 0;
    int channels = 0;
};

// Turns a clip of encoded audio (as AudioProbe accepts it) into PCM at the rate and channel count an output
// wants, resampling and remixing on the way. The whole clip is decoded at once, so callers run it off the
// main thread.
namespace PcmDecoder {

// The most PCM one clip may give: about six minutes at 48 kHz in stereo. A spoken line is seconds long.
inline constexpr qint64 kMaxPcmBytes = 64 * 1024 * 1024;

// None, with the reason in `why` when given, for bytes that are not audio, audio without a single decodable
// frame, a clip that would exceed kMaxPcmBytes, or an unusable rate or channel count (1 to 8 channels).
std::optional<PcmClip> decode(const QByteArray& bytes, int sampleRate, int channels, QString* why = nullptr);

}  // namespace PcmDecoder
}  // namespace orvik
