#pragma once

// The OpenCV work behind GrabCutSubjectLift. It lives in the module liborvik-opencv.so (built from grabcut/),
// which GrabCutSubjectLift opens on first use (platform/LoadableModule.h), so a run that never lifts a
// subject never loads OpenCV and what it pulls in. Only GrabCutSubjectLift and the module include this.

#include <QImage>
#include <optional>

#include "platform/opencv/GrabCutSubjectLift.h"

namespace orvik {

class OpencvModule {
public:
    static constexpr char kFile[] = "liborvik-opencv.so";
    static constexpr char kEntry[] = "orvik_opencv_module";
    // Raised with every change to this interface (and to GrabCutSubjectLift::BackdropTest), so that a module
    // of another build is refused rather than called wrongly.
    static constexpr int kVersion = 2;

    // The module's instance, loaded on the first call; null where it cannot be loaded.
    static const OpencvModule* get();

    // GrabCutSubjectLift::lift with the lift's backdrop test; called from several threads at once.
    virtual std::optional<QImage> lift(const QImage& image, bool cropped,
                                       const GrabCutSubjectLift::BackdropTest& onKeyingBackdrop) const = 0;
    // GrabCutSubjectLift::subjectAlpha, likewise.
    virtual std::optional<QImage> subjectAlpha(
        const QImage& image, const GrabCutSubjectLift::BackdropTest& onKeyingBackdrop) const = 0;

protected:
    ~OpencvModule() = default;
};

}  // namespace orvik
