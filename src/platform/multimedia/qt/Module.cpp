/*
 * Implements the module interface with the QtMultimedia classes and exports the C function that
 * hands the instance out. Each factory call makes a new object, which the caller owns.
 */
#include <QtGlobal>

#include "platform/multimedia/MultimediaModule.h"
#include "platform/multimedia/qt/QtAudioInput.h"
#include "platform/multimedia/qt/QtAudioOut.h"

namespace orvik {

namespace {

class QtMultimediaModule final : public MultimediaModule {
public:
    std::unique_ptr<AudioOut> audioOut(Decoder decode) const override {
        return std::make_unique<QtAudioOut>(decode);
    }
    std::unique_ptr<AudioInput> audioInput() const override { return std::make_unique<QtAudioInput>(); }
};

}  // namespace

}  // namespace orvik

// The module's only exported symbol (MultimediaModule::kEntry).
extern "C" Q_DECL_EXPORT const orvik::MultimediaModule* orvik_multimedia_module(int version) {
    static const orvik::QtMultimediaModule module;
    // With kVersion at 2, a caller passing 1 gets null.
    return version == orvik::MultimediaModule::kVersion ? &module : nullptr;
}
