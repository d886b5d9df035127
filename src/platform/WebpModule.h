#pragma once

// The scaled WebP decoding behind ImageFile. Qt's WebP reader decodes a picture only whole, and a camera's 48
// megapixels are more than the image reader may allocate; libwebp scales while it decodes. It lives in the
// module liborvik-webp.so (built from webp/), which ImageFile opens the first time it meets a WebP picture
// too large to read whole (platform/LoadableModule.h). Only ImageFile and the module include this.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <optional>

namespace orvik {

class WebpModule {
public:
    static constexpr char kFile[] = "liborvik-webp.so";
    static constexpr char kEntry[] = "orvik_webp_module";
    // Raised with every change to this interface, so that a module of another build is refused rather than
    // called wrongly.
    static constexpr int kVersion = 2;

    // The still WebP picture `bytes` decoded at `size`, with its alpha channel when it has one (ARGB32, else
    // RGB32). A lossy picture is scaled row by row, never holding more pixels than `size`; libwebp holds a
    // lossless picture, and the alpha channel of a lossy one, whole (4 bytes a pixel) whatever size it is
    // scaled to, so such a picture of more than `maxWholePixels` is refused undecoded. None also for an
    // animation, and for a file that is no WebP picture or is cut short or damaged. Called from several
    // threads at once.
    virtual std::optional<QImage> decodeScaled(const QByteArray& bytes, QSize size,
                                               qint64 maxWholePixels) const = 0;

protected:
    ~WebpModule() = default;
};

}  // namespace orvik
