/*
 * Passes the question to the FFmpeg module; without it, no bytes count as audio.
 */
#include "platform/ffmpeg/AudioProbe.h"

#include "platform/ffmpeg/FfmpegModule.h"

namespace orvik::AudioProbe {

bool decodes(const QByteArray& bytes) {
    const FfmpegModule* ffmpeg = FfmpegModule::get();
    return ffmpeg && ffmpeg->audioDecodes(bytes);
}

}  // namespace orvik::AudioProbe
