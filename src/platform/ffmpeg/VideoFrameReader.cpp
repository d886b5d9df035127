/*
 * Wraps the FFmpeg module's VideoSource so that callers need no check of their own: without a
 * source the reader is closed, its duration is NaN and reads deliver nothing.
 */
#include "platform/ffmpeg/VideoFrameReader.h"

#include <cmath>
#include <vector>

#include "platform/ffmpeg/FfmpegModule.h"

namespace orvik {

struct VideoFrameReader::State {
    std::unique_ptr<VideoSource> source;
};

VideoFrameReader::VideoFrameReader(const QString& path, std::chrono::milliseconds timeLimit)
    : d_(std::make_unique<State>()) {
    if (const FfmpegModule* ffmpeg = FfmpegModule::get()) {
        d_->source = ffmpeg->openVideo(path, timeLimit);
    }
}

// Defined here because unique_ptr can delete State only where it is complete.
VideoFrameReader::~VideoFrameReader() = default;

bool VideoFrameReader::isOpen() const {
    return d_->source && d_->source->isOpen();
}

double VideoFrameReader::duration() const {
    return d_->source ? d_->source->duration() : std::nan("");
}

void VideoFrameReader::read(const QList<double>& seconds, int maxSide, const Sink& sink) {
    if (d_->source) {
        d_->source->read(seconds, maxSide, sink);
    }
}

QList<QImage> VideoFrameReader::stills(const QList<double>& seconds, int maxSide) {
    // Stills arrive in time order, so each goes to its request's slot: for times {5, 2}, slot 1
    // fills before slot 0.
    std::vector<QImage> byRequest(size_t(seconds.size()));
    read(seconds, maxSide,
         [&](qsizetype request, const QImage& still) { byRequest[size_t(request)] = still; });
    QList<QImage> out;
    // Skipped requests left null images; dropping them can make the list shorter than `seconds`.
    for (const QImage& still : byRequest) {
        if (!still.isNull()) {
            out.append(still);
        }
    }
    return out;
}

}  // namespace orvik
