#include "support/heif/HeicFile.h"

#include <libheif/heif.h>

#include <QTransform>
#include <algorithm>
#include <memory>

namespace orvik::test {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct EncoderRelease {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};

bool ok(const heif_error& error) {
    return error.code == heif_error_Ok;
}

heif_error append(heif_context*, const void* data, size_t size, void* into) {
    static_cast<QByteArray*>(into)->append(static_cast<const char*>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The stored picture that `orientation` turns into `upright`.
QImage stored(const QImage& upright, int orientation) {
    switch (orientation) {
        case 2:
            return upright.mirrored(true, false);
        case 3:
            return upright.transformed(QTransform().rotate(180));
        case 6:
            return upright.transformed(QTransform().rotate(-90));
        case 8:
            return upright.transformed(QTransform().rotate(90));
        default:
            return upright;
    }
}

}  // namespace

QByteArray heicFile(const QImage& upright, int orientation) {
    const bool alpha = upright.hasAlphaChannel();
    const QImage picture =
        stored(upright, orientation).convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    heif_encoder* made = nullptr;
    if (!ok(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &made))) {
        return {};
    }
    const std::unique_ptr<heif_encoder, EncoderRelease> encoder(made);
    heif_encoder_set_lossy_quality(encoder.get(), 90);
    // The fastest of x265's presets: a 12-megapixel picture still takes a few seconds.
    heif_encoder_set_parameter_string(encoder.get(), "preset", "ultrafast");

    heif_image* image = nullptr;
    if (!ok(heif_image_create(picture.width(), picture.height(), heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image))) {
        return {};
    }
    const std::unique_ptr<heif_image, ImageRelease> kept(image);
    if (!ok(heif_image_add_plane(image, heif_channel_interleaved, picture.width(), picture.height(), 8))) {
        return {};
    }
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const qsizetype row = qsizetype(picture.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < picture.height(); ++y) {
        std::copy_n(picture.constScanLine(y), row, plane + qsizetype(y) * stride);
    }
    const std::unique_ptr<heif_encoding_options, OptionsFree> options(heif_encoding_options_alloc());
    options->image_orientation = heif_orientation(orientation);
    if (!ok(heif_context_encode_image(context.get(), image, encoder.get(), options.get(), nullptr))) {
        return {};
    }
    QByteArray bytes;
    heif_writer writer{1, &append};
    if (!ok(heif_context_write(context.get(), &writer, &bytes))) {
        return {};
    }
    return bytes;
}

}  // namespace orvik::test
