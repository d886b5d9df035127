#include "pet/MenubarFrames.h"

#include <QHash>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/PetFolder.h"
#include "pet/OrvikSprites.h"
#include "platform/Files.h"

namespace orvik::MenubarFrames {

namespace {

constexpr int kSamplingDivisor = 12;
constexpr int kAnalysisSize = 100;
constexpr double kMargin = 0.06;

// Main thread only, like the status icon that asks.
QHash<QString, QList<QImage>> cache;

}  // namespace

QStringList framePaths(const QString& petId) {
    QStringList files =
        OrvikSprites::diskPNGs(OrvikSprites::diskDir(petId, QStringLiteral("idle"))).value_or(QStringList());
    const auto resources = PetFolder(petId).resourcePath(QStringLiteral("idle"));
    if (files.isEmpty() && resources) {
        files = OrvikSprites::diskPNGs(*resources).value_or(QStringList());
    }
    std::sort(files.begin(), files.end());
    return files;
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

QImage cropAndFit(const QImage& frame, const QRectF& box, double px, int grid) {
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
    QImage coarse = cut.scaled(gw, gh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (coarse.isNull()) {
        coarse = cut;
    }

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

QList<QImage> idle(const QString& petId, double px) {
    if (const auto cached = cache.constFind(petId); cached != cache.constEnd()) {
        return *cached;
    }
    const QStringList files = framePaths(petId);
    const qsizetype count = files.size();
    const qsizetype step = count >= kSamplingDivisor ? count / kSamplingDivisor : 1;
    QList<QImage> bitmaps;
    for (qsizetype i = 0; i < count; i += step) {
        // Drawn at 18 pixels: a few hundred are plenty for the crop.
        QImage image = OrvikSprites::readFrame(files[i], 256);
        if (!image.isNull()) {
            // In place (same pixel size), so the crop below needs no converted copy of its own.
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
            bitmaps << std::move(image);
        }
    }
    const QRectF box = unionAlphaBBox(bitmaps).value_or(QRectF(0, 0, 1, 1));
    QList<QImage> images;
    for (const QImage& bitmap : bitmaps) {
        images << cropAndFit(bitmap, box, px, 13);
    }
    if (!images.isEmpty()) {
        cache.insert(petId, images);
    }
    return images;
}

QImage contactSheet(const QList<QImage>& frames) {
    const int cells = std::max<int>(1, int(frames.size()));
    QImage sheet(cells * 20, 20, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::darkGray);
    QPainter painter(&sheet);
    for (int i = 0; i < int(frames.size()); ++i) {
        painter.drawImage(QRectF(1 + 20 * i, 1, 18, 18), frames[i]);
    }
    return sheet;
}

}  // namespace orvik::MenubarFrames
