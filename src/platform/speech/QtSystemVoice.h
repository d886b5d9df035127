#pragma once

#include <memory>

#include "platform/SystemVoice.h"

class QTextToSpeech;

namespace orvik {

// QtTextToSpeech with its default engine (speech-dispatcher on Linux). The engine is created on first use,
// because connecting to the speech daemon is not free and many runs never speak with the system voice.
class QtSystemVoice final : public SystemVoice {
public:
    QtSystemVoice();
    ~QtSystemVoice() override;
    QList<SystemVoiceInfo> voices() override;

private:
    QTextToSpeech* engine();
    std::unique_ptr<QTextToSpeech> engine_;
};

}  // namespace orvik
