#include "pet/OrvikSprite.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/OrvikTheme.h"
#include "core/Triangle.h"

namespace orvik {

namespace {

// One box-blur pass of radius r along rows (horizontal) or columns, on premultiplied pixels.
void boxBlur(QImage& image, int r, bool horizontal) {
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<QRgb> line(static_cast<size_t>(length));
    const double norm = 1.0 / (2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        auto pixel = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i) {
            line[size_t(i)] = pixel(i);
        }
        // Running sums over a window clamped to the line: pixels outside count as transparent.
        double a = 0, rr = 0, g = 0, b = 0;
        auto add = [&](int i, double sign) {
            if (i < 0 || i >= length) {
                return;
            }
            const QRgb p = line[size_t(i)];
            a += sign * qAlpha(p);
            rr += sign * qRed(p);
            g += sign * qGreen(p);
            b += sign * qBlue(p);
        };
        for (int i = -r; i <= r; ++i) {
            add(i, 1);
        }
        for (int i = 0; i < length; ++i) {
            pixel(i) = qRgba(int(std::lround(rr * norm)), int(std::lround(g * norm)),
                             int(std::lround(b * norm)), int(std::lround(a * norm)));
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
}

// A Gaussian blur of standard deviation sigma (pixels), approximated by three box blurs each way.
void gaussianBlur(QImage& image, double sigma) {
    const int r = std::max(1, int(std::lround(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(image, r, true);
        boxBlur(image, r, false);
    }
}

// Scales the alpha of the pixels within `band` pixels of the image's edges down to nothing at the edge, so a
// blurred layer ends softly instead of at a hard line wherever the canvas cuts it.
void fadeEdges(QImage& image, double band) {
    if (band <= 0) {
        return;
    }
    const int w = image.width();
    const int h = image.height();
    auto weight = [band](int i, int length) {
        const double d = std::min(i + 0.5, length - i - 0.5) / band;
        if (d >= 1) {
            return 1.0;
        }
        return d * d * (3 - 2 * d);
    };
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double wy = weight(y, h);
        for (int x = 0; x < w; ++x) {
            const double k = wy * weight(x, w);
            if (k < 1) {
                const QRgb p = row[x];  // premultiplied: every channel scales alike
                row[x] = qRgba(int(qRed(p) * k), int(qGreen(p) * k), int(qBlue(p) * k), int(qAlpha(p) * k));
            }
        }
    }
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// The tail fin's frame about the canvas centre: offset, then turned 8 degrees clockwise.
QTransform tailPlacement() {
    QTransform t;
    t.rotate(8);
    t.translate(50, -4);
    return t;
}

const QRectF kTailRect(-15, -17, 30, 34);

// A w x h rectangle centred on the origin, then moved by (dx, dy).
QRectF centred(double w, double h, double dx = 0, double dy = 0) {
    return QRectF(-w / 2 + dx, -h / 2 + dy, w, h);
}

}  // namespace

double OrvikSprite::fitScale() {
    // The glow is left out: it is blurred to nothing at the frame's edges anyway.
    const QRectF drawn =
        tailPlacement().map(Triangle::path(kTailRect)).boundingRect().united(centred(100, 62));
    const double halfWidth = std::max(-drawn.left(), drawn.right());
    const double halfHeight = std::max(-drawn.top(), drawn.bottom());
    return std::min({1.0, (kWidth / 2 - kInset) / halfWidth, (kHeight / 2 - kInset) / halfHeight});
}

void OrvikSprite::paint(QPainter& painter, const QRectF& canvas, const QPalette& palette) const {
    const QColor body = Color::orvikBody().resolve(palette);
    const QColor foam = Color::foam().resolve(palette);
    const QColor abyss = Color::abyss().resolve(palette);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QTransform outer = painter.deviceTransform();
    // From here on in design points about the canvas centre.
    painter.translate(canvas.center());
    const double fit = fitScale();
    painter.scale(fit, fit);

    // Glow: drawn on a layer of its own the size of the canvas, blurred, then laid under the rest.
    {
        const QTransform device = painter.deviceTransform();
        const double scale = std::sqrt(std::abs(device.determinant()));
        const QRect deviceRect = outer.mapRect(canvas).toAlignedRect();
        QImage glow(deviceRect.size(), QImage::Format_ARGB32_Premultiplied);
        if (!glow.isNull()) {
            glow.fill(Qt::transparent);
            {
                QPainter layer(&glow);
                layer.setRenderHint(QPainter::Antialiasing);
                layer.setPen(Qt::NoPen);
                layer.translate(-deviceRect.topLeft());
                layer.setTransform(device, true);
                layer.setBrush(withOpacity(tint, 0.28));
                layer.drawEllipse(centred(120, 120));
            }
            gaussianBlur(glow, 18 * scale);
            fadeEdges(glow, 12 * std::sqrt(std::abs(outer.determinant())));
            painter.save();
            painter.resetTransform();
            painter.drawImage(deviceRect.topLeft(), glow);
            painter.restore();
        }
    }

    painter.save();
    painter.setTransform(tailPlacement(), true);
    painter.setBrush(withOpacity(tint, 0.9));
    painter.drawPath(Triangle::path(kTailRect));
    painter.restore();

    const QRectF bodyRect = centred(100, 62);
    QLinearGradient gradient(bodyRect.topLeft(), bodyRect.bottomLeft());
    gradient.setColorAt(0, body);
    gradient.setColorAt(1, tint);
    painter.setBrush(gradient);
    painter.drawEllipse(bodyRect);

    painter.setBrush(withOpacity(foam, 0.22));
    painter.drawEllipse(centred(62, 24, 0, 13));

    painter.setBrush(abyss);
    painter.drawEllipse(centred(10, 10, -30, -5));

    painter.setBrush(foam);
    painter.drawEllipse(centred(3.2, 3.2, -31, -6));
    painter.restore();
}

QImage OrvikSprite::render(double scale, const QPalette& palette) const {
    QImage image(int(std::lround(kWidth * scale)), int(std::lround(kHeight * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return image;
    }
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    paint(painter, QRectF(0, 0, kWidth, kHeight), palette);
    return image;
}

SpriteTexturePtr orvikTexture(const QString& mood) {
    const QPalette palette = QGuiApplication::palette();
    const OrvikSprite sprite{OrvikTheme::accent(mood).resolve(palette)};
    return SpriteTexture::fromImage(sprite.render(2.0, palette));
}

}  // namespace orvik
