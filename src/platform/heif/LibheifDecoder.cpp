#include <libheif/heif.h>

#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/HeifModule.h"
#include "platform/heif/CodedSizes.h"

namespace orvik {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// The QImage's pixels are the decoded image's own, released with the last copy of the QImage.
void releaseImage(void* image) {
    heif_image_release(static_cast<heif_image*>(image));
}

bool failed(const heif_error& error) {
    return error.code != heif_error_Ok;
}

std::optional<QImage> refuse(QString* why, const QString& reason) {
    if (why) {
        *why = reason;
    }
    return std::nullopt;
}

std::optional<QImage> refuse(QString* why, const heif_error& error) {
    return refuse(why, QString::fromUtf8(error.message ? error.message : "unknown error"));
}

// heif_init() is never called: it would load decoder plugins from a folder the environment names, and the
// decoders built into libheif register themselves on first use without it.
class LibheifModule final : public HeifModule {
public:
    std::optional<QImage> decode(const QByteArray& bytes, qint64 maxPixels, QString* why) const override {
        const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
        if (!context) {
            return refuse(why, QStringLiteral("no memory for a HEIF context"));
        }
        // The bytes outlive the context, which goes at the end of this call.
        // Before libheif parses the boxes: it parses every one of them, however many a file repeats.
        if (const auto oversized = heif::oversizedPicture(bytes, maxPixels)) {
            return refuse(why, *oversized);
        }
        if (const heif_error read = heif_context_read_from_memory_without_copy(
                context.get(), bytes.constData(), size_t(bytes.size()), nullptr);
            failed(read)) {
            return refuse(why, read);
        }
        heif_image_handle* primary = nullptr;
        const heif_error found = heif_context_get_primary_image_handle(context.get(), &primary);
        const std::unique_ptr<heif_image_handle, HandleRelease> handle(primary);
        if (failed(found) || !handle) {
            return refuse(why, found);
        }
        // The size the image declares, as it is shown (turned): checked before anything is decoded, since
        // libheif decodes the whole picture at once.
        const int width = heif_image_handle_get_width(handle.get());
        const int height = heif_image_handle_get_height(handle.get());
        if (width < 1 || height < 1 || qint64(width) * height > maxPixels) {
            return refuse(why, QStringLiteral("the image declares %1 × %2 pixels").arg(width).arg(height));
        }
        const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
        const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
        if (!options) {
            return refuse(why, QStringLiteral("no memory for the decoding options"));
        }
        // A phone stores the sensor's picture and turns it for showing with irot and imir.
        options->ignore_transformations = 0;
        // 10-bit photos come out as 8 bits per channel, like every other picture here.
        options->convert_hdr_to_8bit = 1;
        heif_image* made = nullptr;
        const heif_error decoding = heif_decode_image(
            handle.get(), &made, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
        std::unique_ptr<heif_image, ImageRelease> decoded(made);
        if (failed(decoding) || !decoded) {
            return refuse(why, decoding);
        }
        int stride = 0;
        const std::uint8_t* pixels =
            heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(decoded.get(), heif_channel_interleaved);
        const int h = heif_image_get_height(decoded.get(), heif_channel_interleaved);
        const int depth = alpha ? 4 : 3;
        if (!pixels || w < 1 || h < 1 || qint64(w) * h > maxPixels || stride < w * depth) {
            return refuse(why, QStringLiteral("the decoder gave no picture of the declared size"));
        }
        const QImage::Format format = !alpha ? QImage::Format_RGB888
                                      : heif_image_handle_is_premultiplied_alpha(handle.get())
                                          ? QImage::Format_RGBA8888_Premultiplied
                                          : QImage::Format_RGBA8888;
        // QImage wants its rows on 32-bit boundaries to share them; libheif aligns them wider, but should a
        // build not, the rows are copied.
        if (stride % 4 != 0 || reinterpret_cast<quintptr>(pixels) % 4 != 0) {
            QImage copy(w, h, format);
            if (copy.isNull()) {
                return refuse(why, QStringLiteral("no memory for %1 × %2 pixels").arg(w).arg(h));
            }
            for (int y = 0; y < h; ++y) {
                std::copy_n(pixels + qsizetype(y) * stride, qsizetype(w) * depth, copy.scanLine(y));
            }
            return copy;
        }
        QImage shared(pixels, w, h, stride, format, &releaseImage, decoded.get());
        if (shared.isNull()) {
            return refuse(why, QStringLiteral("no picture of %1 × %2 pixels").arg(w).arg(h));
        }
        decoded.release();
        return shared;
    }
};

}  // namespace

}  // namespace orvik

extern "C" Q_DECL_EXPORT const orvik::HeifModule* orvik_heif_module(int version) {
    static const orvik::LibheifModule module;
    return version == orvik::HeifModule::kVersion ? &module : nullptr;
}
