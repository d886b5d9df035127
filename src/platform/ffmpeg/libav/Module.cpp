/*
 * Exposes the FFmpeg functions of this module to the program through one C entry point, which
 * hands out a stateless object that forwards each call.
 */
#include <QtGlobal>

#include "platform/ffmpeg/libav/Libav.h"

namespace orvik {

namespace {

class LibavModule final : public FfmpegModule {
public:
    // The `libav::` qualifier matters: without it the method would call itself.
    bool audioDecodes(const QByteArray& bytes) const override { return libav::audioDecodes(bytes); }
    std::optional<PcmClip> decodePcm(const QByteArray& bytes, int sampleRate, int channels,
                                     QString* why) const override {
        return libav::decodePcm(bytes, sampleRate, channels, why);
    }
    std::unique_ptr<VideoSource> openVideo(const QString& path,
                                           std::chrono::milliseconds timeLimit) const override {
        return libav::openVideo(path, timeLimit);
    }
};

}  // namespace

}  // namespace orvik

// The module's only exported symbol (FfmpegModule::kEntry).
extern "C" Q_DECL_EXPORT const orvik::FfmpegModule* orvik_ffmpeg_module(int version) {
    // Built on the first call and shared by every caller, who must not delete it.
    static const orvik::LibavModule module;
    return version == orvik::FfmpegModule::kVersion ? &module : nullptr;
}
