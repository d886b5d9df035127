#pragma once

#include <memory>

#include "platform/SystemVoice.h"

namespace orvik {

// The system voice of the application: QtTextToSpeech's (SpeechModule), made when voices are first listed or
// a line is first spoken. Where the module cannot be loaded there are no voices and every line fails.
class LazySystemVoice final : public SystemVoice {
public:
    LazySystemVoice();
    ~LazySystemVoice() override;
    QList<SystemVoiceInfo> voices() override;
    void speak(const QString& text, const QString& voiceId, double rate, double pitch,
               Failed failed) override;
    void stop() override;

private:
    SystemVoice& voice();

    std::unique_ptr<SystemVoice> voice_;
};

}  // namespace orvik
