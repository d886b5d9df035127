#pragma once

#include <QString>
#include <functional>

#include "core/VoiceHealth.h"
#include "voice/VoiceProfile.h"

namespace orvik {

// The one place where text becomes sound; the application object owns the one in use. Until the speech
// clients land it only counts the lines it was given, so the store's callers and their tests already run
// through it.
class Speaker {
public:
    using StatusCallback = std::function<void(const VoiceHealth&)>;

    void speak(const QString& text, const VoiceProfile& profile, StatusCallback onStatus = {});
    void stop();

    int spokenLines() const { return spoken_; }

private:
    int spoken_ = 0;
};

}  // namespace orvik
