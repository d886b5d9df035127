/*
 * Turns a symbol name into a tinted icon picture. A fixed table maps the name to an SVG file in
 * the resources; the drawing is then rendered at device resolution, recoloured through its alpha
 * and tagged with the pixel ratio. An unknown name, a size or ratio that is not positive, or a
 * file that does not load gives a null pixmap.
 */
#include "platform/SymbolIcons.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace orvik::SymbolIcons {

namespace {

const QHash<QString, QString>& table() {
    // Built on the first call and shared from then on; a new icon needs an entry here and its file
    // under the :/icons/ resource prefix.
    static const QHash<QString, QString> files{
        {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("chat.svg")},
        {QStringLiteral("chart.bar"), QStringLiteral("chart.svg")},
        {QStringLiteral("pawprint"), QStringLiteral("paw.svg")},
        {QStringLiteral("gearshape"), QStringLiteral("gear.svg")},
        {QStringLiteral("exclamationmark.shield.fill"), QStringLiteral("shield-alert.svg")},
        {QStringLiteral("shield.lefthalf.filled"), QStringLiteral("shield-half.svg")},
        {QStringLiteral("play.circle"), QStringLiteral("play-circle.svg")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("stop-circle-fill.svg")},
        {QStringLiteral("mic.circle.fill"), QStringLiteral("mic-circle-fill.svg")},
        {QStringLiteral("folder"), QStringLiteral("folder.svg")},
        {QStringLiteral("waveform.badge.mic"), QStringLiteral("waveform-badge-mic.svg")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("checkmark-circle-fill.svg")},
        {QStringLiteral("key.fill"), QStringLiteral("key-fill.svg")},
        {QStringLiteral("arrow.up.circle.fill"), QStringLiteral("arrow-up-circle.svg")},
        {QStringLiteral("sparkles"), QStringLiteral("sparkles.svg")},
        {QStringLiteral("theatermasks"), QStringLiteral("masks.svg")},
        {QStringLiteral("pencil"), QStringLiteral("pencil.svg")},
        {QStringLiteral("trash"), QStringLiteral("trash.svg")},
        // The pet studio's.
        {QStringLiteral("photo"), QStringLiteral("photo.svg")},
        {QStringLiteral("eye"), QStringLiteral("eye.svg")},
        {QStringLiteral("eye.fill"), QStringLiteral("eye-fill.svg")},
        {QStringLiteral("figure.run"), QStringLiteral("figure-run.svg")},
        {QStringLiteral("party.popper"), QStringLiteral("party-popper.svg")},
        {QStringLiteral("party.popper.fill"), QStringLiteral("party-popper-fill.svg")},
        {QStringLiteral("checkmark"), QStringLiteral("checkmark.svg")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("checkmark-seal.svg")},
        {QStringLiteral("arrow.counterclockwise"), QStringLiteral("arrow-counterclockwise.svg")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("exclamationmark-triangle.svg")},
        {QStringLiteral("arrow.uturn.backward.circle.fill"),
         QStringLiteral("arrow-uturn-backward-circle-fill.svg")},
        {QStringLiteral("xmark"), QStringLiteral("xmark.svg")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("doc-on-doc.svg")},
        {QStringLiteral("paintbrush"), QStringLiteral("paintbrush.svg")},
        {QStringLiteral("tshirt"), QStringLiteral("tshirt.svg")},
        {QStringLiteral("tag"), QStringLiteral("tag.svg")},
        {QStringLiteral("plus.bubble"), QStringLiteral("plus-bubble.svg")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("wand-and-stars.svg")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron-right.svg")},
        // The settings window's sections and its rescan.
        {QStringLiteral("person.crop.circle"), QStringLiteral("person-crop-circle.svg")},
        {QStringLiteral("link"), QStringLiteral("link.svg")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("speaker-wave-2.svg")},
        {QStringLiteral("paintpalette"), QStringLiteral("paintpalette.svg")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("ellipsis-circle.svg")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("arrow-clockwise.svg")},
    };
    return files;
}

}  // namespace

QStringList names() {
    QStringList all = table().keys();
    // A QHash hands out its keys in no fixed order, so sorting gives callers the same list every
    // time.
    all.sort();
    return all;
}

std::optional<QString> resourcePath(const QString& symbol) {
    const auto file = table().constFind(symbol);
    // Both table() calls return the same static hash, so the iterator and constEnd() can be
    // compared.
    if (file == table().constEnd()) {
        return std::nullopt;
    }
    return QStringLiteral(":/icons/") + *file;
}

QPixmap pixmap(const QString& symbol, const QColor& color, double size, double devicePixelRatio) {
    const auto path = resourcePath(symbol);
    if (!path || size <= 0 || devicePixelRatio <= 0) {
        return {};
    }
    QSvgRenderer renderer(*path);
    if (!renderer.isValid()) {
        return {};
    }
    // Rounding up avoids an image smaller than the requested area: size 17 at ratio 1.25 is 21.25,
    // so 22 pixels, while size 18 at 1.5 gives exactly 27.
    const int pixels = std::max(1, int(std::ceil(size * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory; without the fill, leftover bytes would show around
    // the drawing and take the tint.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawing fills the whole square, whatever the proportions of its own view box.
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // The picture gives the shape; the colour comes from the caller.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn multiplies the colour by the alpha already there: untouched pixels stay clear, and
    // an edge pixel at alpha 0.5 gets an opaque colour at 0.5, or a half-transparent one at 0.25.
    painter.fillRect(image.rect(), color);
    painter.end();
    QPixmap result = QPixmap::fromImage(image);
    // Set only after painting, which worked in raw pixels: 27 pixels at ratio 1.5 then count as 18
    // units when drawn.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

}  // namespace orvik::SymbolIcons
