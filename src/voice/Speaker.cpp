#include "voice/Speaker.h"

namespace orvik {

void Speaker::speak(const QString& text, const VoiceProfile& profile, StatusCallback onStatus) {
    Q_UNUSED(profile);
    Q_UNUSED(onStatus);
    if (!text.trimmed().isEmpty()) {
        ++spoken_;
    }
}

void Speaker::stop() {}

}  // namespace orvik
