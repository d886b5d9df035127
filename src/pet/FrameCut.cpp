// The image rules of frames that the build's frame tool (tools/petart) shares with the program: how a frame
// file is decoded, where a frame's content lies, and how the tray icon's pictures are cut from the idle
// frames. The tool cuts the built-in pets' tray pictures with this very code, so that they equal what the
// program would cut; this file therefore needs nothing but Qt Gui and the file helpers of platform/Files
// (and, in the program, the picture reader of platform/ImageFile: the tool builds with ORVIK_FRAME_TOOL).

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "pet/MenubarFrames.h"
#include "pet/OrvikSprites.h"
#include "platform/Files.h"
#ifndef ORVIK_FRAME_TOOL
#include "platform/ImageFile.h"
#endif

namespace orvik {

namespace {

// A built-in frame has a twin drawn at twice its pixels for dense screens (tools/petart draws both): read in
// its place where the frame is wanted larger than the plain one is. The plain frame's size is in its header.
std::optional<QString> denseTwin(const QString& path, int maxSide) {
    const QLatin1String plain(":/pets/");
    if (!path.startsWith(plain)) {
        return std::nullopt;
    }
    // As PNG only, as the frame itself is read below: looking for its format would load every image plugin.
    QFile file(path);
    QImageReader header(&file, "png");
    header.setAutoDetectImageFormat(false);
    const QSize size = file.open(QIODevice::ReadOnly) ? header.size() : QSize();
    if (!size.isValid() || std::max(size.width(), size.height()) >= maxSide) {
        return std::nullopt;
    }
    QString dense = QStringLiteral(":/pets@2x/") + path.mid(plain.size());
    return QFile::exists(dense) ? std::optional(std::move(dense)) : std::nullopt;
}

QImage readScaled(QImageReader& reader, int maxSide) {
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxSide || size.height() > maxSide)) {
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    }
    return reader.read();
}

}  // namespace

QImage OrvikSprites::readFrame(const QString& path, int maxSide) {
    // A frame of the data folder is opened as a regular file only: a pipe or a device under a frame's name
    // would hold the reader for good. The compiled-in frames are Qt resources, which have no descriptor.
    QFile file;
    std::optional<OpenedFile> opened;
    if (path.startsWith(QLatin1Char(':'))) {
        file.setFileName(denseTwin(path, maxSide).value_or(path));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
    } else {
        opened = openRegularFile(path);
        if (!opened || !file.open(opened->fd.get(), QIODevice::ReadOnly)) {
            return {};
        }
    }
    // Frames are PNG: read as that first, since finding the format of a file loads every image-format plugin
    // Qt has (TIFF, WebP, MNG, ... with their libraries) into the process. Only a frame that is not PNG
    // after all is read the general way.
    QImageReader png(&file, "png");
    png.setAutoDetectImageFormat(false);
    if (QImage image = readScaled(png, maxSide); !image.isNull()) {
        return image;
    }
#ifndef ORVIK_FRAME_TOOL
    // A frame of the data folder may come from anywhere, and another format's decoder can take gigabytes for
    // a few bytes (libjpeg for a progressive picture's coefficients): decoded apart, under the picture
    // reader's limits. PNG is bounded by the reader's allocation limit, and the resources are ours.
    if (!path.startsWith(QLatin1Char(':'))) {
        std::optional<ImageFile::Picture> picture = ImageFile::read(path);
        if (!picture) {
            return {};
        }
        const QSize size = picture->image.size();
        if (size.width() <= maxSide && size.height() <= maxSide) {
            return std::move(picture->image);
        }
        return picture->image.scaled(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
#endif
    if (!file.seek(0)) {
        return {};
    }
    QImageReader reader(&file);
    return readScaled(reader, maxSide);
}

std::optional<QRectF> OrvikSprites::alphaBBoxNorm(const QImage& image, int analysisSize) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return std::nullopt;
    }
    const double scale = std::min(double(analysisSize) / std::max(image.width(), image.height()), 1.0);
    const int w = std::max(1, int(scale * image.width()));
    const int h = std::max(1, int(scale * image.height()));
    QImage bitmap(w, h, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull()) {
        return std::nullopt;
    }
    bitmap.fill(Qt::transparent);
    {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, w, h), image);
    }
    int minX = w;
    int minY = h;
    int maxX = -1;
    int maxY = -1;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(bitmap.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (qAlpha(row[x]) > 16) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0) {
        return std::nullopt;
    }
    return QRectF(double(minX) / w, double(minY) / h, double(maxX - minX + 1) / w,
                  double(maxY - minY + 1) / h);
}

namespace MenubarFrames {

namespace {

constexpr int kSamplingDivisor = 12;
constexpr int kAnalysisSize = 100;
constexpr double kMargin = 0.06;
// Drawn at 18 pixels: a few hundred are plenty for the crop.
constexpr int kReadSide = 256;

constexpr QByteArrayView kCutMagic = "orvik-idle-cut 1\n";
constexpr int kMaxCutFrames = 64;
constexpr int kMaxCutSide = 64;

}  // namespace

QStringList sample(const QStringList& files) {
    const qsizetype count = files.size();
    const qsizetype step = count >= kSamplingDivisor ? count / kSamplingDivisor : 1;
    QStringList out;
    for (qsizetype i = 0; i < count; i += step) {
        out << files[i];
    }
    return out;
}

QList<QImage> readFrames(const QStringList& files) {
    QList<QImage> bitmaps;
    for (const QString& file : files) {
        QImage image = OrvikSprites::readFrame(file, kReadSide);
        if (!image.isNull()) {
            // In place (same pixel size), so the crop below needs no converted copy of its own.
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
            bitmaps << std::move(image);
        }
    }
    return bitmaps;
}

std::optional<QRectF> alphaBBox(const QImage& image) {
    return OrvikSprites::alphaBBoxNorm(image, kAnalysisSize);
}

std::optional<QRectF> unionAlphaBBox(const QList<QImage>& images) {
    std::optional<QRectF> box;
    for (const QImage& image : images) {
        if (const auto one = alphaBBox(image)) {
            box = box ? box->united(*one) : *one;
        }
    }
    return box;
}

QRectF marginBox(const QRectF& box) {
    const double left = std::max(0.0, box.x() - kMargin);
    const double top = std::max(0.0, box.y() - kMargin);
    return {left, top, std::min(box.width() + 2 * kMargin, 1.0 - left),
            std::min(box.height() + 2 * kMargin, 1.0 - top)};
}

QImage coarse(const QImage& frame, const QRectF& box, int grid) {
    const QRectF crop = marginBox(box);
    const QRect cutRect = QRectF(crop.x() * frame.width(), crop.y() * frame.height(),
                                 crop.width() * frame.width(), crop.height() * frame.height())
                              .toAlignedRect()
                              .intersected(frame.rect());
    // Scaling reads the cut in place, through a view of the premultiplied frame: copying it first would
    // touch a fresh buffer per frame, and those page faults cost more than the scaling itself.
    const QImage source = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage cut = cutRect.isEmpty() ? source
                                         : QImage(source.constScanLine(cutRect.y()) + 4 * cutRect.x(),
                                                  cutRect.width(), cutRect.height(), source.bytesPerLine(),
                                                  QImage::Format_ARGB32_Premultiplied);

    const double s = std::min(double(grid) / cut.width(), double(grid) / cut.height());
    const int gw = std::max(1, int(std::round(s * cut.width())));
    const int gh = std::max(1, int(std::round(s * cut.height())));
    QImage reduced = cut.scaled(gw, gh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The view above borrows the frame's pixels; what is returned must own its own.
    return reduced.isNull() ? cut.copy() : reduced;
}

QList<QImage> coarseFrames(const QList<QImage>& frames, int grid) {
    const QRectF box = unionAlphaBBox(frames).value_or(QRectF(0, 0, 1, 1));
    QList<QImage> out;
    for (const QImage& frame : frames) {
        out << coarse(frame, box, grid);
    }
    return out;
}

QImage fit(const QImage& coarse, double px) {
    const int side = std::max(1, int(std::ceil(px)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double t = std::min(px / coarse.width(), px / coarse.height());
    const QSizeF drawn(coarse.width() * t, coarse.height() * t);
    painter.drawImage(QRectF(QPointF((px - drawn.width()) / 2, (px - drawn.height()) / 2), drawn), coarse);
    return image;
}

QImage cropAndFit(const QImage& frame, const QRectF& box, double px, int grid) {
    return fit(coarse(frame, box, grid), px);
}

// The magic line, "<count>\n", one line "<width> <height> <name>\n" per image, then the images' premultiplied
// pixels row after row. Written and read by builds of the same program, so in the machine's own byte order.
QByteArray encodeCut(const QStringList& names, const QList<QImage>& images) {
    QByteArray bytes = kCutMagic.toByteArray() + QByteArray::number(images.size()) + '\n';
    for (qsizetype i = 0; i < images.size(); ++i) {
        bytes += QByteArray::number(images[i].width()) + ' ' + QByteArray::number(images[i].height()) + ' ' +
                 names.value(i).toUtf8() + '\n';
    }
    for (const QImage& image : images) {
        const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < pixels.height(); ++y) {
            bytes.append(reinterpret_cast<const char*>(pixels.constScanLine(y)),
                         qsizetype(pixels.width()) * 4);
        }
    }
    return bytes;
}

std::optional<QList<QImage>> decodeCut(const QByteArray& bytes, const QStringList& names) {
    if (!bytes.startsWith(kCutMagic.toByteArray())) {
        return std::nullopt;
    }
    qsizetype at = kCutMagic.size();
    const auto line = [&bytes, &at]() -> std::optional<QByteArray> {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0) {
            return std::nullopt;
        }
        QByteArray text = bytes.mid(at, end - at);
        at = end + 1;
        return text;
    };
    const auto countLine = line();
    bool ok = false;
    const int count = countLine ? countLine->toInt(&ok) : 0;
    if (!ok || count != names.size() || count < 1 || count > kMaxCutFrames) {
        return std::nullopt;
    }
    QList<QSize> sizes;
    for (int i = 0; i < count; ++i) {
        const auto entry = line();
        const QList<QByteArray> parts = entry ? entry->split(' ') : QList<QByteArray>();
        bool wOk = false;
        bool hOk = false;
        const int w = parts.size() >= 3 ? parts[0].toInt(&wOk) : 0;
        const int h = parts.size() >= 3 ? parts[1].toInt(&hOk) : 0;
        const QByteArray name =
            parts.size() >= 3 ? entry->mid(parts[0].size() + parts[1].size() + 2) : QByteArray();
        if (!wOk || !hOk || w < 1 || h < 1 || w > kMaxCutSide || h > kMaxCutSide ||
            QString::fromUtf8(name) != names[i]) {
            return std::nullopt;
        }
        sizes << QSize(w, h);
    }
    qsizetype total = 0;
    for (const QSize& size : sizes) {
        total += qsizetype(size.width()) * size.height() * 4;
    }
    if (bytes.size() - at != total) {
        return std::nullopt;
    }
    QList<QImage> images;
    for (const QSize& size : sizes) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size.height(); ++y) {
            std::memcpy(image.scanLine(y), bytes.constData() + at, size_t(size.width()) * 4);
            at += qsizetype(size.width()) * 4;
        }
        images << image;
    }
    return images;
}

}  // namespace MenubarFrames
}  // namespace orvik
