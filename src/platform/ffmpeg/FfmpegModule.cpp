#include "platform/ffmpeg/FfmpegModule.h"

#include "platform/LoadableModule.h"

namespace orvik {

const FfmpegModule* FfmpegModule::get() {
    static const FfmpegModule* const module =
        LoadableModule::instance<FfmpegModule>(QString::fromLatin1(kFile), kEntry, kVersion);
    return module;
}

}  // namespace orvik
