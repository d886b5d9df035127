#include "platform/multimedia/MultimediaModule.h"

#include "platform/LoadableModule.h"

namespace orvik {

const MultimediaModule* MultimediaModule::get() {
    static const MultimediaModule* const module =
        LoadableModule::instance<MultimediaModule>(QString::fromLatin1(kFile), kEntry, kVersion);
    return module;
}

}  // namespace orvik
