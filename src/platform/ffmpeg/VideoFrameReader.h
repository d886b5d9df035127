#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace orvik {

// Stills of a local clip at exact times, on FFmpeg. Clips come from a download, so only a regular file is
// opened, only through the "file" protocol and only as the mov/mp4 family: no playlist or reference can make
// the reader open anything else. Opening and each read are bounded in time (the time a read's caller spends
// with its stills aside); frames in pixels.
class VideoFrameReader {
public:
    static constexpr std::chrono::milliseconds kTimeLimit{120'000};
    static constexpr qint64 kMaxFileBytes = qint64(1) << 30;

    explicit VideoFrameReader(const QString& path, std::chrono::milliseconds timeLimit = kTimeLimit);
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    bool isOpen() const;
    // The clip's length in seconds; NaN when it is unknown or the clip did not open.
    double duration() const;

    // Called once per still that could be made, in time order, with the position of its request.
    using Sink = std::function<void(qsizetype request, const QImage& still)>;

    // For every time (seconds, rounded to 1/600 s): the last frame whose presentation time is not after it,
    // or the first frame when the time precedes every frame; turned upright by the clip's display rotation,
    // scaled down to fit `maxSide` × `maxSide` keeping its aspect ratio (0: full size), as RGBA8888: marked
    // premultiplied where the clip has no alpha channel (opaque, the bytes are the same), straight where it
    // has. The clip is decoded forward once, so only one frame is held at a time. Requests that cannot be
    // served (the clip is unreadable or has no positive duration, or its end or the time limit comes before
    // any frame) are skipped.
    void read(const QList<double>& seconds, int maxSide, const Sink& sink);
    // The same, collected in request order.
    QList<QImage> stills(const QList<double>& seconds, int maxSide = 0);

private:
    struct State;
    std::unique_ptr<State> d_;
};

}  // namespace orvik
