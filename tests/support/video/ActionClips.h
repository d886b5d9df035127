#pragma once

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>

#include "support/video/VideoClipBuilder.h"

namespace orvik::test {

// Clips as the video service might render them: 2 s at 12 frames a second, a pale subject on chroma green.
namespace ActionClips {

inline const QSize kSize(64, 64);

inline QImage scene(int x) {
    QImage image = VideoClipBuilder::solid(kSize, QColor(0, 177, 64));
    QPainter(&image).fillRect(x, 20, 16, 24, QColor(240, 200, 120));
    return image;
}

inline QByteArray build(const VideoClipBuilder::FrameSource& frame, QSize size = kSize) {
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.mov");
    if (!VideoClipBuilder(VideoClipBuilder::Kind::pngMov, size).write(path, 24, frame)) {
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The subject sways out and back: enough motion for any action, little enough for an idle one, and a loop
// seam the gate accepts.
inline QImage swayed(int i) {
    return scene(14 + 2 * std::min(i, 24 - i) * 10 / 12);
}

inline const QByteArray& good() {
    static const QByteArray bytes = build(&swayed);
    return bytes;
}

// The same clip with every side `factor` times as long.
inline QByteArray goodEnlarged(int factor) {
    return build([factor](int i) { return swayed(i).scaled(kSize * factor); }, kSize * factor);
}

// Nothing moves: the gate asks for more motion.
inline const QByteArray& still() {
    static const QByteArray bytes = build([](int) { return scene(24); });
    return bytes;
}

// Frame i of a clip `size` pixels: in frames 12 … 19 a square of noise covers the middle two thirds, the
// others show a small subject at rest in the middle. Baked, the frames of the noise make PNGs of hundreds of
// kilobytes and the others of a few: a limit on the size of a file lets the first twelve frames through and
// stops the next ones, as a disk that fills up during a bake does.
inline QImage noiseBurst(QSize size, int i) {
    QImage image = VideoClipBuilder::solid(size, QColor(0, 177, 64));
    if (i < 12 || i >= 20) {
        QPainter(&image).fillRect(
            QRect(QPoint(0, 0), size / 8).translated(size.width() * 7 / 16, size.height() * 7 / 16),
            QColor(240, 200, 120));
        return image;
    }
    QRandomGenerator noise{quint32(i)};
    for (int y = size.height() / 6; y < size.height() * 5 / 6; ++y) {
        for (int x = size.width() / 6; x < size.width() * 5 / 6; ++x) {
            image.setPixelColor(x, y, QColor(128 + noise.bounded(128), noise.bounded(90), noise.bounded(90)));
        }
    }
    return image;
}

// 24 frames of noiseBurst() at 96 pixels a side.
inline const QByteArray& noiseBurst() {
    static const QByteArray bytes = build([](int i) { return noiseBurst(QSize(96, 96), i); }, QSize(96, 96));
    return bytes;
}

}  // namespace ActionClips

}  // namespace orvik::test
