// The reference-image tools of PetImageMaker: the user's picture made into the neutral keyframe, the
// edit-ready upload, the avatar and the sprite.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "generation/PetImageMaker.h"
#include "platform/Files.h"
#include "platform/ImageFile.h"
#include "platform/PngWriter.h"
#include "platform/SubjectLift.h"

namespace orvik::PetImageMaker {

namespace {

// The share of the square's side that the subject's longer side takes: at 0.7 a 1024 canvas gives
// it 716.8 pixels, at 0.92 a 320 sprite gives it 294.4.
constexpr double kNeutralFill = 0.7;
constexpr double kSpriteFill = 0.92;
constexpr int kUploadMinSide = 512;
constexpr int kUploadMaxSide = 2048;
constexpr int kJpegQuality = 85;
constexpr int kJpegRetryQuality = 65;
// Both limits count the JPEG's own bytes. Base64 adds a third on top, so 10,000,000 bytes become a
// data URL of about 13.3 million characters.
constexpr qsizetype kJpegRetryAbove = 9'000'000;
constexpr qsizetype kJpegMaxBytes = 10'000'000;
// The longer side of the subject plus a glow margin at both ends is 96 + 2 × 16 = 128, which is
// more than the canvas: render centres it and 4 pixels of glow fall off at each end.
constexpr int kAvatarSubject = 96;
constexpr int kAvatarCanvas = 120;
constexpr int kGlowMargin = 16;
constexpr double kGlowSigma = 12;
constexpr double kSaturation = 1.1;
constexpr double kBrightness = 0.02;
constexpr double kTint[3] = {0.337, 0.878, 0.761};
// Rec. 709 luma, as colour filters weigh the channels.
constexpr double kLuma[3] = {0.2125, 0.7154, 0.0721};
constexpr int kSpriteModeSize = 320;
constexpr int kNeutralModeCanvas = 1024;

// Checked before the side is rounded up to an int and a square image of that size is allocated.
// Both bounds are allowed; NaN and infinity are not.
bool validSide(double side) {
    return std::isfinite(side) && side >= 1 && side <= kMaxCanvas;
}

// The picture's subject cut to its box, or the whole picture; premultiplied either way.
std::optional<QImage> subjectOf(const SubjectLift& lift, const QString& path) {
    const std::optional<ImageFile::Picture> picture = ImageFile::read(path);
    if (!picture) {
        return std::nullopt;
    }
    // A lift that finds nothing is not a failure: the whole picture then stands in for the
    // subject. Only a picture that cannot be read or converted gives nothing.
    std::optional<QImage> subject = liftSubject(lift, picture->image, true);
    return workingBitmap(subject ? *subject : picture->image);
}

// Draws `image` scaled into `target`, which may start and end between pixels.
void drawScaled(QPainter& painter, const QImage& image, const QRectF& target) {
    QImage source = image;
    // Bilinear drawing reads only the source pixels nearest each target pixel; shrinking to about twice the
    // target first averages every pixel in.
    const QSize twice(qCeil(2 * target.width()), qCeil(2 * target.height()));
    // Both sides have to be larger, so that this step never enlarges one of them. For a target of
    // 96 × 48 a source of 1000 × 500 is first averaged down to 192 × 96, while one of 1000 × 90 is
    // drawn directly.
    if (source.width() > twice.width() && source.height() > twice.height()) {
        source = source.scaled(twice, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // With edges between pixels, antialiasing gives the outermost row and column a partial alpha
    // instead of snapping them to whole pixels.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(target, source);
}

// The image scaled so that its longer side is fill × side, centred in the square (0, 0, side, side); a
// width or height of 1 or less counts as 1.
QRectF fitAndCentre(QSize size, double side, double fill) {
    const double w = std::max(size.width(), 1);
    const double h = std::max(size.height(), 1);
    // The smaller factor wins, so the other side cannot overflow. 400 × 200 in a side of 320 with
    // fill 0.92: min(0.736, 1.472) = 0.736, giving 294.4 × 147.2 at (12.8, 86.4).
    const double s = std::min(fill * side / w, fill * side / h);
    // The raised w and h only guard the divisions above. The rectangle uses the real size, so an
    // empty image gets an empty rectangle.
    const double scaledW = size.width() * s;
    const double scaledH = size.height() * s;
    return QRectF((side - scaledW) / 2, (side - scaledH) / 2, scaledW, scaledH);
}

std::optional<QByteArray> encodePng(const QImage& image) {
    return PngWriter::encode(image, {{QString::fromLatin1(PngWriter::kHasAlpha), true}});
}

// The common road of the neutral keyframe and the sprite, which differ only in side, fill and
// background. The side is tested before the file is read, and each step that fails ends the call
// with nothing.
std::optional<QByteArray> fittedPng(const SubjectLift& lift, const QString& path, double side, double fill,
                                    const QColor& background) {
    if (!validSide(side)) {
        return std::nullopt;
    }
    const std::optional<QImage> subject = subjectOf(lift, path);
    if (!subject) {
        return std::nullopt;
    }
    // A fractional side is rounded up for the canvas, while the subject is still fitted to the
    // exact value: 100.5 gives 101 pixels with the subject centred on 50.25.
    const int pixels = qCeil(side);
    QImage canvas(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) {
        return std::nullopt;
    }
    canvas.fill(background);
    QPainter painter(&canvas);
    drawScaled(painter, *subject, fitAndCentre(subject->size(), side, fill));
    // The painter has to let go of the canvas before its pixels are encoded.
    painter.end();
    return encodePng(canvas);
}

// Whole numbers rounded half away from zero.
qint64 rounded(double value) {
    return std::llround(value);
}

// Turns a size in points into pixels with both sides from 512 to 2048, keeping the proportions
// where that is possible. 300 × 200 grows by 2.56 to 768 × 512; 4000 × 1000 shrinks by 0.512 to
// 2048 × 512.
QSize uploadSize(QSizeF points) {
    // A side of at least 1 keeps the divisions below away from zero.
    qint64 w = std::max<qint64>(rounded(points.width()), 1);
    qint64 h = std::max<qint64>(rounded(points.height()), 1);
    if (std::min(w, h) < kUploadMinSide) {
        const double k = double(kUploadMinSide) / double(std::min(w, h));
        w = rounded(k * double(w));
        h = rounded(k * double(h));
    }
    // Comes after the enlargement, because that can push the longer side over the limit: 1000 ×
    // 100 becomes 5120 × 512 and then 2048 × 205.
    if (std::max(w, h) > kUploadMaxSide) {
        const double k = double(kUploadMaxSide) / double(std::max(w, h));
        w = rounded(k * double(w));
        h = rounded(k * double(h));
    }
    // Shapes longer than 4 to 1 cannot meet both limits. The minimum wins and the proportions give
    // way: 2048 × 205 ends as 2048 × 512.
    return QSize(int(std::max<qint64>(w, kUploadMinSide)), int(std::max<qint64>(h, kUploadMinSide)));
}

// The alpha must not be 0; recoloured skips clear pixels before it calls this.
double unpremultiplied(int channel, int alpha) {
    return double(channel) / double(alpha);
}

// A recolouring may leave the range 0 to 1. The clamp keeps the channel no larger than its alpha,
// as premultiplied pixels require, and within a byte.
quint8 premultiplied(double value, int alpha) {
    return quint8(std::lround(std::clamp(value, 0.0, 1.0) * alpha));
}

// Runs `recolour` on the unpremultiplied colour (0 to 1) of every pixel that is not clear.
template <typename Recolour>
QImage recoloured(const QImage& image, Recolour&& recolour) {
    // This format has the bytes in the order R, G, B, A on every platform, which the indices below
    // rely on. Writing through scanLine detaches the copy, so the caller's image keeps its pixels.
    QImage out = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        uchar* px = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x, px += 4) {
            const int a = px[3];
            if (a == 0) {
                continue;
            }
            double rgb[3] = {unpremultiplied(px[0], a), unpremultiplied(px[1], a), unpremultiplied(px[2], a)};
            recolour(rgb);
            for (int c = 0; c < 3; ++c) {
                px[c] = premultiplied(rgb[c], a);
            }
        }
    }
    return out;
}

double luma(const double* rgb) {
    // The weights add up to 1, so a grey pixel's luma is its own value and toned leaves it without
    // a tint.
    return kLuma[0] * rgb[0] + kLuma[1] * rgb[1] + kLuma[2] * rgb[2];
}

// Saturation, then brightness, with the contrast left alone.
QImage toned(const QImage& image) {
    return recoloured(image, [](double* rgb) {
        const double grey = luma(rgb);
        for (int c = 0; c < 3; ++c) {
            // Each channel is moved away from the grey by a tenth, then lifted by 0.02. For (0.8,
            // 0.4, 0.2) the grey is about 0.471, so red becomes about 0.853 and blue about 0.193.
            // White would reach 1.02 and is clamped when it is stored.
            rgb[c] = grey + kSaturation * (rgb[c] - grey) + kBrightness;
        }
    });
}

// Every shade becomes a shade of the tint: dark greys darken it, light ones lighten it (an overlay of the
// tint on the grey).
QImage tinted(const QImage& image) {
    return recoloured(image, [](double* rgb) {
        const double grey = std::clamp(luma(rgb), 0.0, 1.0);
        for (int c = 0; c < 3; ++c) {
            // Both halves give exactly the tint at grey 0.5, so there is no step between them;
            // grey 0 stays black and 1 stays white. For the green share 0.878, grey 0.25 gives
            // 0.439 and grey 0.75 gives 0.939.
            rgb[c] = grey < 0.5 ? 2 * grey * kTint[c] : 1 - 2 * (1 - grey) * (1 - kTint[c]);
        }
    });
}

// A Gaussian blur of standard deviation `sigma` over premultiplied RGBA; outside the image counts as clear.
QImage blurred(const QImage& image, double sigma) {
    // Beyond three standard deviations the weights hardly count. A sigma of 12 gives a radius of
    // 36 and 73 weights.
    const int radius = qCeil(3 * sigma);
    std::vector<double> kernel(std::size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[std::size_t(i + radius)] = std::exp(-double(i * i) / (2 * sigma * sigma));
        sum += kernel[std::size_t(i + radius)];
    }
    // With weights that sum to 1 an evenly coloured area keeps its value; otherwise the blur would
    // brighten or darken it.
    for (double& k : kernel) {
        k /= sum;
    }
    const QImage in = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int w = in.width();
    const int h = in.height();
    // A Gaussian splits into a pass along the rows and one along the columns, which costs 2 × 73
    // samples a pixel instead of 73 × 73. The result of the first pass stays in doubles so that
    // rounding happens once, at the end.
    std::vector<double> across(std::size_t(w) * std::size_t(h) * 4, 0.0);
    for (int y = 0; y < h; ++y) {
        const uchar* row = in.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            double* out = &across[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            // The range is cut at the image's edge and the weights are not scaled up again: what
            // is missing counts as clear, so the blur fades towards the edge. At x = 5 with radius
            // 36, i starts at -5.
            for (int i = std::max(-radius, -x); i <= std::min(radius, w - 1 - x); ++i) {
                const uchar* px = row + 4 * (x + i);
                const double k = kernel[std::size_t(i + radius)];
                for (int c = 0; c < 4; ++c) {
                    out[c] += k * px[c];
                }
            }
        }
    }
    QImage result(w, h, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < h; ++y) {
        uchar* row = result.scanLine(y);
        for (int x = 0; x < w; ++x) {
            double value[4] = {0, 0, 0, 0};
            for (int i = std::max(-radius, -y); i <= std::min(radius, h - 1 - y); ++i) {
                // Reads the rows above and below out of the first pass, which must therefore be
                // complete for the whole image.
                const double* px = &across[(std::size_t(y + i) * std::size_t(w) + std::size_t(x)) * 4];
                const double k = kernel[std::size_t(i + radius)];
                for (int c = 0; c < 4; ++c) {
                    value[c] += k * px[c];
                }
            }
            // Alpha is limited first and the colours are then limited to it, before either is
            // rounded. Rounding keeps that order, so no channel ends up above its alpha.
            const double alpha = std::clamp(value[3], 0.0, 255.0);
            for (int c = 0; c < 3; ++c) {
                row[4 * x + c] = quint8(std::lround(std::clamp(value[c], 0.0, alpha)));
            }
            row[4 * x + 3] = quint8(std::lround(alpha));
        }
    }
    return result;
}

// Reports one picture made by a command-line mode and writes it to the path in the second part.
// Without bytes the target is not touched. A missing path reads as an empty name, which cannot be
// opened and is reported as a failed write. The unit follows the number directly, so it brings its
// own space if it wants one.
ModeReport writtenLine(const char* tag, const QStringList& parts, const std::optional<QByteArray>& bytes,
                       const char* unit) {
    if (!bytes) {
        return {QString::fromLatin1(tag) + QStringLiteral(" failed\n"), false};
    }
    const QString out = parts.value(1);
    // A developer's plain write (a device such as /dev/stdout is fine), unbuffered so that a short write
    // shows in its count.
    QFile file(out);
    // Truncating happens on opening, so a write that then fails has already lost what the file
    // held before.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
                         file.write(*bytes) == bytes->size();
    if (!written) {
        return {QString::fromLatin1(tag) + QStringLiteral(" cannot write ") + out + QLatin1Char('\n'), false};
    }
    return {QString::fromLatin1(tag) + QStringLiteral(" wrote ") + out + QStringLiteral(" (") +
                QString::number(bytes->size()) + QString::fromLatin1(unit) + QStringLiteral(")\n"),
            true};
}

}  // namespace

std::optional<QByteArray> neutralFrame(const SubjectLift& lift, const QString& path, double canvas) {
    return fittedPng(lift, path, canvas, kNeutralFill, Qt::black);
}

std::optional<QByteArray> encodeJpeg(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG", quality)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<QString> editReadyDataURL(const QString& path, const JpegEncoder& encode) {
    const std::optional<ImageFile::Picture> picture = ImageFile::read(path);
    if (!picture) {
        return std::nullopt;
    }
    // Everything after reading is left to the overload for a picture already in memory.
    return editReadyDataURL(*picture, encode);
}

std::optional<QString> editReadyDataURL(const ImageFile::Picture& picture, const JpegEncoder& encode) {
    // The size comes from the picture's points, not from its pixel count, so the pixels may be
    // scaled even when they already lie within the limits.
    const QSize size = uploadSize(picture.points);
    QImage bitmap(size, QImage::Format_RGB32);
    if (bitmap.isNull()) {
        return std::nullopt;
    }
    // JPEG has no alpha: the clear parts of the picture show this white.
    bitmap.fill(Qt::white);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size),
                      picture.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.end();

    std::optional<QByteArray> jpeg = encode(bitmap, kJpegQuality);
    if (!jpeg) {
        return std::nullopt;
    }
    if (jpeg->size() > kJpegRetryAbove) {
        // A retry that fails leaves the first result in place. At 9.5 million bytes that one is
        // still used; at 10.5 million the limit below turns it down.
        if (std::optional<QByteArray> smaller = encode(bitmap, kJpegRetryQuality)) {
            jpeg = std::move(smaller);
        }
    }
    if (jpeg->size() > kJpegMaxBytes) {
        return std::nullopt;
    }
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg->toBase64());
}

// Makes the avatar's picture: the subject at 96 pixels on its longer side, toned, over a blurred
// and tinted copy of itself as a glow. 200 × 400 is scaled by 0.24 to 48 × 96, and the result with
// its margins is 80 × 128.
QImage styled(const QImage& subject) {
    const double w = std::max(subject.width(), 1);
    const double h = std::max(subject.height(), 1);
    const double s = std::min(kAvatarSubject / w, kAvatarSubject / h);
    // A very thin subject could round to nothing: 1000 × 2 is scaled by 0.096 to a height of 0.19,
    // which is raised to 1 so that the bitmap is not null.
    const QSize baseSize(std::max(1, qRound(subject.width() * s)), std::max(1, qRound(subject.height() * s)));
    QImage base(baseSize, QImage::Format_ARGB32_Premultiplied);
    base.fill(Qt::transparent);
    QPainter basePainter(&base);
    drawScaled(basePainter, subject, QRectF(QPointF(0, 0), QSizeF(baseSize)));
    basePainter.end();

    const QImage tone = toned(base);
    // Without this margin the blur would have no room outside the subject's box and the glow would
    // stop at its edge.
    QImage padded(baseSize + QSize(2 * kGlowMargin, 2 * kGlowMargin), QImage::Format_ARGB32_Premultiplied);
    padded.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the blur below can read the bitmap.
    QPainter(&padded).drawImage(kGlowMargin, kGlowMargin, tone);
    QImage result = tinted(blurred(padded, kGlowSigma)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    // The same offset as in the padded copy, so that the sharp subject lies exactly over its glow.
    painter.drawImage(kGlowMargin, kGlowMargin, tone);
    painter.end();
    return result;
}

std::optional<QByteArray> render(const QImage& styledPicture) {
    if (styledPicture.isNull()) {
        return std::nullopt;
    }
    QImage canvas(kAvatarCanvas, kAvatarCanvas, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centred without scaling, so a picture larger than the canvas gets a negative offset and is
    // cut evenly: 80 × 128 is drawn at (20, -4).
    painter.drawImage(QPointF((kAvatarCanvas - styledPicture.width()) / 2.0,
                              (kAvatarCanvas - styledPicture.height()) / 2.0),
                      styledPicture);
    painter.end();
    return encodePng(canvas);
}

std::optional<QByteArray> makeAvatar(const SubjectLift& lift, const QString& path) {
    const std::optional<QImage> subject = subjectOf(lift, path);
    if (!subject) {
        return std::nullopt;
    }
    return render(styled(*subject));
}

std::optional<QByteArray> makeSprite(const SubjectLift& lift, const QString& path, double size) {
    return fittedPng(lift, path, size, kSpriteFill, Qt::transparent);
}

ModeReport avatarModeLine(const QStringList& parts, const SubjectLift& lift) {
    return writtenLine("[AVATAR]", parts, makeAvatar(lift, parts.value(0)), " bytes");
}

ModeReport spriteModeLine(const QStringList& parts, const SubjectLift& lift) {
    return writtenLine("[SPRITE]", parts, makeSprite(lift, parts.value(0), kSpriteModeSize), " bytes");
}

ModeReport neutralModeLine(const QStringList& parts, const SubjectLift& lift) {
    return writtenLine("[NEUTRAL]", parts, neutralFrame(lift, parts.value(0), kNeutralModeCanvas), "b");
}

// Cuts every PNG of the folder in the first part out and writes it under the same name to the
// folder in the second. Each picture is handled by itself, so one that fails does not stop the
// rest.
ModeReport makeFramesModeLine(const QStringList& parts, const SubjectLift& lift) {
    const QString source = parts.value(0);
    const QString out = parts.value(1);
    if (!QDir().mkpath(out)) {
        return {QStringLiteral("[FRAMES] cannot create ") + out + QLatin1Char('\n'), false};
    }
    QStringList names;
    for (const QString& name : QDir(source).entryList(QDir::Files | QDir::Hidden)) {
        // The comparison is case-sensitive: a name ending in .PNG is passed over and is not in the
        // total either.
        if (name.endsWith(QLatin1String(".png"))) {
            names << name;
        }
    }
    // A fixed order by character code, so that the messages come out in the same order whatever
    // the folder listing does.
    std::sort(names.begin(), names.end());
    ModeReport report;
    int written = 0;
    for (const QString& name : names) {
        const std::optional<ImageFile::Picture> picture = ImageFile::read(QDir(source).filePath(name));
        const std::optional<QImage> frame = picture ? transparentFrameCG(lift, picture->image) : std::nullopt;
        const std::optional<QByteArray> png = frame ? encodePng(*frame) : std::nullopt;
        if (!png) {
            // A picture that cannot be read, cut out or encoded gets no message of its own; it
            // shows only as a gap between the two numbers of the last line.
            continue;
        }
        const QString target = QDir(out).filePath(name);
        if (!writeFileAtomic(target, *png)) {
            report.text += QStringLiteral("[FRAMES] cannot write ") + target + QLatin1Char('\n');
            report.ok = false;
            continue;
        }
        ++written;
    }
    report.text += QStringLiteral("[FRAMES] ") + QString::number(written) + QLatin1Char('/') +
                   QString::number(names.size()) + QStringLiteral(" → ") + out + QLatin1Char('\n');
    // A run that wrote nothing counts as failed, an empty folder with its 0/0 included. Skipped
    // pictures alone do not fail a run that wrote at least one, but a failed write does.
    report.ok = report.ok && written > 0;
    return report;
}

}  // namespace orvik::PetImageMaker
