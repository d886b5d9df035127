#pragma once

#include <QImage>
#include <optional>

namespace orvik {

// Foreground segmentation: the subject of a picture with everything else made transparent. The owner of the
// pipeline creates one back-end and hands it to the image functions that need it; keying calls it from
// several worker threads at once, so `lift` must not change shared state.
class SubjectLift {
public:
    virtual ~SubjectLift() = default;

    // The subject of `image`: its pixels kept, every other pixel transparent black (0, 0, 0, 0). Uncropped
    // the result has the input's size; `cropped` cuts it to the subject's bounding box. Nothing when no
    // subject is found or the segmentation fails.
    virtual std::optional<QImage> lift(const QImage& image, bool cropped) const = 0;

    // The alpha channel of lift(image, false), as Format_Alpha8: for a caller that only asks where the
    // subject is, which a back-end can answer without making the lifted picture. Nothing when no subject is
    // found.
    virtual std::optional<QImage> subjectAlpha(const QImage& image) const {
        const std::optional<QImage> lifted = lift(image, false);
        if (!lifted || lifted->isNull()) {
            return std::nullopt;
        }
        return lifted->convertToFormat(QImage::Format_Alpha8);
    }
};

// The back-end where no segmentation is available: it never finds a subject, so keying runs without a
// protect mask and the reference tools use whole images.
class NoSubjectLift final : public SubjectLift {
public:
    std::optional<QImage> lift(const QImage&, bool) const override { return std::nullopt; }
};

}  // namespace orvik
