#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

namespace orvik::test {

class TempHome;

// The image as PNG bytes.
QByteArray pngBytes(const QImage& image);
// A 64 x 64 picture: a subject ellipse on a light backdrop, as a photo's stand-in.
QByteArray subjectPicture(QColor subject);
// A frame of one flat colour.
QImage flatFrame(QSize size, QColor color);
// Frame file names with a three-digit number: "000.png", "001.png", ... (`pattern` holds the number as %1).
QStringList numberedFrames(int count, const QString& pattern = QStringLiteral("%1.png"));

// Writes one PNG per name into ~/.orvik/pets/<pet>/<set>/ below `home`. Frame i is image(i); by default a
// flat 16 x 16 frame whose colour is its own, so a picture shows which frame it holds.
void writeFrames(const TempHome& home, const QString& pet, const QString& set, const QStringList& names,
                 const std::function<QImage(int)>& image = {});
// `count` numbered frames of `size`, each a flat colour of its own.
void writeFrameSet(const TempHome& home, const QString& pet, const QString& set, int count,
                   QSize size = QSize(16, 16));

}  // namespace orvik::test
