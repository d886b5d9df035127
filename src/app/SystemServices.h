#pragma once

#include <memory>

namespace orvik {

class FreedesktopNotifications;
class LibsecretBackend;
class LazyAudioInput;
class LazyAudioOut;
class LazySystemVoice;
class X11WindowShape;
class X11WorkspacePlacement;

// The Linux back-ends of the process-wide OS services (the keychain through libsecret, notifications over
// D-Bus, the system voice through QtTextToSpeech, the sound output and the microphone through QtMultimedia,
// the workspaces and the shape of a window through X11), installed for as long as the object lives. The
// voice, the sound output and the microphone load their Qt modules only when first used. main() makes one
// before the application object; tests install their own fakes instead.
class SystemServices {
public:
    SystemServices();
    ~SystemServices();
    SystemServices(const SystemServices&) = delete;
    SystemServices& operator=(const SystemServices&) = delete;

private:
    std::unique_ptr<LibsecretBackend> secrets_;
    std::unique_ptr<FreedesktopNotifications> notifications_;
    std::unique_ptr<LazySystemVoice> voice_;
    std::unique_ptr<LazyAudioOut> audio_;
    std::unique_ptr<LazyAudioInput> microphone_;
    std::unique_ptr<X11WorkspacePlacement> workspaces_;
    std::unique_ptr<X11WindowShape> windowShape_;
};

}  // namespace orvik
