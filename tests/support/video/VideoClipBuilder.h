#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

namespace orvik::test {

// Writes clips at test time with libavcodec's encoders, so no clip file is checked in: MPEG-4 Part 2 in .mp4
// (lossy, like a downloaded clip), H.264 4:2:0 in .mp4 through libx264 (what video services deliver, at a
// chosen constant rate factor) or PNG in .mov (lossless, for tests that need exact pixels).
class VideoClipBuilder {
public:
    enum class Kind { mpeg4Mp4, h264Mp4, pngMov };
    using FrameSource = std::function<QImage(int index)>;

    VideoClipBuilder(Kind kind, QSize size, int framesPerSecond = 12);

    // The angle a player turns the stored picture clockwise before showing it (a phone held upright records
    // 90). The frames given to write() are the upright pictures: they are stored turned the other way.
    VideoClipBuilder& displayRotation(int clockwiseDegrees);

    // The constant rate factor of an H.264 clip (20 unless set): higher loses more.
    VideoClipBuilder& constantRateFactor(int crf);

    // Frame i shows frame(i), scaled to the clip's size when it differs (its upright size when rotated by 90
    // or 270 degrees). Frame i starts at i / framesPerSecond seconds; the clip lasts count / framesPerSecond.
    // False when the clip could not be written.
    bool write(const QString& path, int count, const FrameSource& frame) const;

    // A frame of one colour.
    static QImage solid(QSize size, QColor color);

private:
    Kind kind_;
    QSize size_;
    int fps_;
    int rotation_ = 0;
    int crf_ = 20;
};

}  // namespace orvik::test
