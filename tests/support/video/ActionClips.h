#pragma once

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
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

inline QByteArray build(const VideoClipBuilder::FrameSource& frame) {
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.mov");
    if (!VideoClipBuilder(VideoClipBuilder::Kind::pngMov, kSize).write(path, 24, frame)) {
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The subject sways out and back: enough motion for any action, little enough for an idle one, and a loop
// seam the gate accepts.
inline const QByteArray& good() {
    static const QByteArray bytes =
        build([](int i) { return scene(14 + 2 * std::min(i, 24 - i) * 10 / 12); });
    return bytes;
}

// Nothing moves: the gate asks for more motion.
inline const QByteArray& still() {
    static const QByteArray bytes = build([](int) { return scene(24); });
    return bytes;
}

}  // namespace ActionClips

}  // namespace orvik::test
