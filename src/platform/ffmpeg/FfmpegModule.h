#pragma once

// The FFmpeg work behind AudioProbe, PcmDecoder and VideoFrameReader. It lives in the module
// liborvik-ffmpeg.so (built from libav/), which those three open on first use (platform/LoadableModule.h), so
// a run that never decodes media never loads FFmpeg and its codecs. Only they and the module include this.

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/ffmpeg/PcmDecoder.h"
#include "platform/ffmpeg/VideoFrameReader.h"

namespace orvik {

// One clip opened for stills: the work of a VideoFrameReader, with the same meaning.
class VideoSource {
public:
    virtual ~VideoSource() = default;
    virtual bool isOpen() const = 0;
    virtual double duration() const = 0;
    virtual void read(const QList<double>& seconds, int maxSide, const VideoFrameReader::Sink& sink) = 0;
};

class FfmpegModule {
public:
    static constexpr char kFile[] = "liborvik-ffmpeg.so";
    static constexpr char kEntry[] = "orvik_ffmpeg_module";
    // Raised with every change to this interface (and to PcmClip, VideoFrameReader::Sink), so that a module
    // of another build is refused rather than called wrongly.
    static constexpr int kVersion = 1;

    // The module's instance, loaded on the first call; null where it cannot be loaded.
    static const FfmpegModule* get();

    // AudioProbe::decodes, PcmDecoder::decode and a VideoFrameReader's opening.
    virtual bool audioDecodes(const QByteArray& bytes) const = 0;
    virtual std::optional<PcmClip> decodePcm(const QByteArray& bytes, int sampleRate, int channels,
                                             QString* why) const = 0;
    virtual std::unique_ptr<VideoSource> openVideo(const QString& path,
                                                   std::chrono::milliseconds timeLimit) const = 0;

protected:
    ~FfmpegModule() = default;
};

}  // namespace orvik
