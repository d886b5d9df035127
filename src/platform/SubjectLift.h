#pragma once

#include <QImage>
#include <functional>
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
};

// The back-end where no segmentation is available: it never finds a subject, so keying runs without a
// protect mask and the reference tools use whole images.
class NoSubjectLift final : public SubjectLift {
public:
    std::optional<QImage> lift(const QImage&, bool) const override { return std::nullopt; }
};

// Segmentation without any trained model: GrabCut on a copy of at most 512 pixels a side, its mask scaled
// back. A picture on a flat backdrop (its border ring mostly one colour, or a keying backdrop as
// `onKeyingBackdrop` tells) is seeded with the backdrop flooded in from the border, and whatever the backdrop
// encloses counts as subject; any other picture is taken as a photo whose subject lies inside a 5 % margin.
// A result under 1 % or over 90 % of the picture is no subject. The same picture always gives the same
// result; `onKeyingBackdrop` is called from several threads at once.
class GrabCutSubjectLift final : public SubjectLift {
public:
    using BackdropTest = std::function<bool(const QImage&)>;

    explicit GrabCutSubjectLift(BackdropTest onKeyingBackdrop = {});

    std::optional<QImage> lift(const QImage& image, bool cropped) const override;

private:
    BackdropTest onKeyingBackdrop_;
};

}  // namespace orvik
