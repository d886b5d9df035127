/*
 * Draws small pictures in memory, encodes them as PNG and writes them into a pet's folder below a
 * temporary home. writeFrameSet() builds on writeFrames(), giving it numbered names and a function
 * that paints frame i, and each image passes through pngBytes() on its way to the home.
 */
#include "FrameSet.h"

#include <QBuffer>
#include <QPainter>

#include "TempHome.h"

namespace orvik::test {

namespace {

QColor colorOf(int index) {
    // Nine hues, 40 degrees apart, and then they repeat: frame 9 gets 360 % 360 = 0, the hue of
    // frame 0.
    return QColor::fromHsv((index * 40) % 360, 200, 220);
}

}  // namespace

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        qFatal("FrameSet: cannot encode a PNG");
    }
    return bytes;
}

QByteArray subjectPicture(QColor subject) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(235, 235, 235));
    QPainter painter(&image);
    painter.setBrush(subject);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(16, 12, 32, 40));
    painter.end();
    return pngBytes(image);
}

QImage flatFrame(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

QStringList numberedFrames(int count, const QString& pattern) {
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // At least three digits, filled with zeros: 7 gives "007", while 1000 stays "1000".
        names << pattern.arg(i, 3, 10, QLatin1Char('0'));
    }
    return names;
}

void writeFrames(const TempHome& home, const QString& pet, const QString& set, const QStringList& names,
                 const std::function<QImage(int)>& image) {
    for (int i = 0; i < names.size(); ++i) {
        const QImage frame = image ? image(i) : flatFrame(QSize(16, 16), colorOf(i));
        home.write(QStringLiteral(".orvik/pets/%1/%2/%3").arg(pet, set, names[i]), pngBytes(frame));
    }
}

void writeFrameSet(const TempHome& home, const QString& pet, const QString& set, int count, QSize size) {
    writeFrames(home, pet, set, numberedFrames(count), [size](int i) { return flatFrame(size, colorOf(i)); });
}

}  // namespace orvik::test
