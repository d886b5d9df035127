#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace orvik {

// One installed system speech voice.
struct SystemVoiceInfo {
    QString id;        // what a voice profile stores as its `voiceId`
    QString name;      // shown to the user
    QString language;  // BCP 47, e.g. "zh-CN"
    bool operator==(const SystemVoiceInfo&) const = default;
};

// Where a line of the system voice was lost, as far as the engine tells.
enum class SpeechFault {
    service,  // nothing to speak it: no engine, or an engine that cannot reach or use its speech service
    output,   // the engine spoke, and the sound output failed it
};

// The platform's offline speech synthesizer. Tests install a fake so they need no speech daemon.
class SystemVoice {
public:
    // Told why a line is not heard: where (for the user) and the engine's words (for the log). There is no
    // engine, the engine is in its error state, or the line broke off with an error. Called at most once per
    // line, on the main thread, possibly inside speak(); never for a line that a newer one or stop() ended.
    using Failed = std::function<void(SpeechFault fault, const QString& why)>;

    virtual ~SystemVoice() = default;
    // The installed voices of every language, in the platform's order; empty while an engine that is still
    // starting has not listed them.
    virtual QList<SystemVoiceInfo> voices() = 0;
    // Starts speaking `text`, ending what is spoken now. `voiceId` names an installed voice; empty (or a
    // voice that is gone) means the platform's voice for Chinese (zh-CN), else its default voice. `rate` is
    // the profile's speaking rate (0.5 normal, 0 slowest, 1 fastest) and `pitch` its pitch multiplier (1
    // normal); each back-end maps them onto its own scale.
    virtual void speak(const QString& text, const QString& voiceId, double rate, double pitch,
                       Failed failed) = 0;
    // Ends the speech at once, in the middle of a word if need be.
    virtual void stop() = 0;

    // The process-wide instance: what the application (QtTextToSpeech) or a test installed; without one, no
    // voices.
    static SystemVoice& shared();
    static void setShared(SystemVoice* voice);  // nullptr: none again
};

// The system voice where none is installed: no voices, and every line fails at once.
class NoSystemVoice final : public SystemVoice {
public:
    QList<SystemVoiceInfo> voices() override { return {}; }
    void speak(const QString& text, const QString& voiceId, double rate, double pitch,
               Failed failed) override;
    void stop() override {}
};

}  // namespace orvik
