#pragma once

#include <QList>
#include <QObject>
#include <QThread>
#include <chrono>
#include <optional>

#include "platform/SystemVoice.h"

namespace orvik {

class SpeechEngineHost;

// QtTextToSpeech with its default engine (speech-dispatcher on Linux), driven from the main thread and run on
// a thread of its own (SpeechEngineHost): making the engine connects to the speech daemon and may start one,
// and each call may wait on it, so none of that happens on the main thread. The engine is made on first use,
// since many runs never speak with the system voice. An engine that fails is tried again only after
// `retryPause`: lines meanwhile fail at once, without reaching for the daemon.
class QtSystemVoice final : public SystemVoice {
public:
    static constexpr std::chrono::seconds kRetryPause{30};

    // `engineName` names a QtTextToSpeech engine; empty: the default one.
    explicit QtSystemVoice(QString engineName = {}, std::chrono::milliseconds retryPause = kRetryPause);
    ~QtSystemVoice() override;
    // The voices the engine listed; empty until it has, and asks for them then.
    QList<SystemVoiceInfo> voices() override;
    void speak(const QString& text, const QString& voiceId, double rate, double pitch,
               Failed failed) override;
    void stop() override;

    // Qt's scales run from -1 to 1 with 0 normal. The rate is the profile's rate around its normal 0.5,
    // doubled; the pitch is the octave of the multiplier (2 is one octave up). Both are kept within -1...1,
    // and a value that is not a finite number reads as normal.
    static double qtRate(double rate);
    static double qtPitch(double pitch);

private:
    void lineFailed(quint64 line, SpeechFault fault, const QString& why);

    QThread* thread_;         // left running at exit when the engine does not let go (see the destructor)
    SpeechEngineHost* host_;  // lives on thread_, deleted when it ends
    QObject inbox_;           // the host's reports arrive here, on the main thread
    quint64 line_ = 0;        // the newest line; a stop ends it too
    Failed failed_;           // the newest line's, until it fails or ends
    std::optional<QList<SystemVoiceInfo>> voices_;  // what the engine listed last
    bool listing_ = false;
};

}  // namespace orvik
