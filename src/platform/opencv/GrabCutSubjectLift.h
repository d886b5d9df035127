#pragma once

#include <functional>

#include "platform/SubjectLift.h"

namespace orvik {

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
    std::optional<QImage> subjectAlpha(const QImage& image) const override;

private:
    BackdropTest onKeyingBackdrop_;
};

}  // namespace orvik
