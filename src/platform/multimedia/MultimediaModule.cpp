/*
 * Gets the multimedia module's instance from LoadableModule, chosen by type.
 */
#include "platform/multimedia/MultimediaModule.h"

#include "platform/LoadableModule.h"

namespace orvik {

const MultimediaModule* MultimediaModule::get() {
    return LoadableModule::kept<MultimediaModule>();
}

}  // namespace orvik
