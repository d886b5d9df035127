/*
 * Decodes a still WebP picture straight into a QImage of the asked size, with no full-size QImage
 * in between, and gives the decoder out through one exported C function. A failure comes back as
 * an empty result.
 */
#include <webp/decode.h>

#include <QtGlobal>

#include "platform/WebpModule.h"

namespace orvik {

namespace {

class LibwebpModule final : public WebpModule {
public:
    std::optional<QImage> decodeScaled(const QByteArray& bytes, QSize size,
                                       qint64 maxWholePixels) const override {
        WebPDecoderConfig config;
        if (size.isEmpty() || !WebPInitDecoderConfig(&config) ||
            WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                            &config.input) != VP8_STATUS_OK ||
            config.input.has_animation) {
            return std::nullopt;
        }
        const bool alpha = config.input.has_alpha != 0;
        const bool lossy = config.input.format == 1;
        // The limit counts the source's pixels, not the asked size. With a limit of 1000000, a
        // lossless 2000 x 1000 picture is refused even for a 64 x 64 result; a lossy one without
        // alpha passes unchecked.
        if ((!lossy || alpha) && qint64(config.input.width) * config.input.height > maxWholePixels) {
            return std::nullopt;
        }
        QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (image.isNull()) {
            return std::nullopt;
        }
        // Written straight into the picture's rows, in its own byte order of a 32-bit pixel.
        config.output.colorspace = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? MODE_BGRA : MODE_ARGB;
        // libwebp writes into the QImage's own memory, so `image` must stay alive and unshared
        // until WebPDecode returns.
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = image.bits();
        config.output.u.RGBA.stride = int(image.bytesPerLine());
        config.output.u.RGBA.size = size_t(image.sizeInBytes());
        config.options.use_scaling = 1;
        config.options.scaled_width = size.width();
        config.options.scaled_height = size.height();
        const VP8StatusCode status =
            WebPDecode(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), &config);
        // Frees what the decoder allocated itself; external memory is left alone, so `image` stays
        // valid.
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK) {
            return std::nullopt;
        }
        return image;
    }
};

}  // namespace

}  // namespace orvik

extern "C" Q_DECL_EXPORT const orvik::WebpModule* orvik_webp_module(int version) {
    static const orvik::LibwebpModule module;
    return version == orvik::WebpModule::kVersion ? &module : nullptr;
}
