#include "platform/opencv/GrabCutSubjectLift.h"

#include "platform/LoadableModule.h"
#include "platform/opencv/OpencvModule.h"

namespace orvik {

const OpencvModule* OpencvModule::get() {
    return LoadableModule::kept<OpencvModule>();
}

GrabCutSubjectLift::GrabCutSubjectLift(BackdropTest onKeyingBackdrop)
    : onKeyingBackdrop_(std::move(onKeyingBackdrop)) {}

// Without the module no subject is found, as with NoSubjectLift: keying runs without a protect mask.
std::optional<QImage> GrabCutSubjectLift::lift(const QImage& image, bool cropped) const {
    const OpencvModule* opencv = OpencvModule::get();
    return opencv ? opencv->lift(image, cropped, onKeyingBackdrop_) : std::nullopt;
}

std::optional<QImage> GrabCutSubjectLift::subjectAlpha(const QImage& image) const {
    const OpencvModule* opencv = OpencvModule::get();
    return opencv ? opencv->subjectAlpha(image, onKeyingBackdrop_) : std::nullopt;
}

}  // namespace orvik
