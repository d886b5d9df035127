/*
 * Helpers for painting small test images and reading them back as exact channel values.
 */
#pragma once

#include <QImage>
#include <QRect>
#include <array>
#include <optional>

namespace orvik::test {

// Premultiplied bytes R, G, B, A as the keying sees them.
using Rgba = std::array<int, 4>;

inline QImage filled(int width, int height, Rgba colour) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(colour[0], colour[1], colour[2], colour[3]));
    return image;
}

// Writes into the scan line directly, so the image must hold four bytes per pixel in R, G, B, A
// order, as filled() makes it, and the point must lie inside.
inline void setPixel(QImage& image, int x, int y, Rgba colour) {
    uchar* px = image.scanLine(y) + 4 * x;
    for (int i = 0; i < 4; ++i) {
        px[i] = uchar(colour[std::size_t(i)]);
    }
}

inline void fillRect(QImage& image, const QRect& rect, Rgba colour) {
    // QRect's bottom and right are the last row and column inside it, hence <=.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            setPixel(image, x, y, colour);
        }
    }
}

inline Rgba pixelAt(const QImage& image, int x, int y) {
    // Converting first lets images of other formats be read too.
    const QImage bitmap = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const uchar* px = bitmap.constScanLine(y) + 4 * x;
    return {px[0], px[1], px[2], px[3]};
}

inline constexpr Rgba kClear{0, 0, 0, 0};
inline constexpr Rgba kChromaGreen{0, 177, 64, 255};
inline constexpr Rgba kBlack{0, 0, 0, 255};
inline constexpr Rgba kGrey{128, 128, 128, 255};

}  // namespace orvik::test
