/*
 * Forwards decoding to the FFmpeg module, and gives the reason itself when the module is absent,
 * since no decoder runs to fill `why`.
 */
#include "platform/ffmpeg/PcmDecoder.h"

#include "platform/ffmpeg/FfmpegModule.h"

namespace orvik::PcmDecoder {

std::optional<PcmClip> decode(const QByteArray& bytes, int sampleRate, int channels, QString* why) {
    const FfmpegModule* ffmpeg = FfmpegModule::get();
    if (!ffmpeg) {
        if (why) {
            *why = QStringLiteral("FFmpeg is not available");
        }
        return std::nullopt;
    }
    return ffmpeg->decodePcm(bytes, sampleRate, channels, why);
}

}  // namespace orvik::PcmDecoder
