/*
 * Leaves loading and keeping the module's instance to the LoadableModule template.
 */
#include "platform/ffmpeg/FfmpegModule.h"

#include "platform/LoadableModule.h"

namespace orvik {

const FfmpegModule* FfmpegModule::get() {
    return LoadableModule::kept<FfmpegModule>();
}

}  // namespace orvik
