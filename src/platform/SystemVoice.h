#pragma once

#include <QList>
#include <QString>
#include <memory>

namespace orvik {

// One installed system speech voice.
struct SystemVoiceInfo {
    QString id;        // what a voice profile stores as its `voiceId`
    QString name;      // shown to the user
    QString language;  // BCP 47, e.g. "zh-CN"
    bool operator==(const SystemVoiceInfo&) const = default;
};

// The platform's offline speech synthesizer. Tests install a fake so they need no speech daemon.
class SystemVoice {
public:
    virtual ~SystemVoice() = default;
    // The installed voices of every language, in the platform's order.
    virtual QList<SystemVoiceInfo> voices() = 0;

    // The process-wide instance: what the application (QtTextToSpeech) or a test installed; without one, no
    // voices.
    static SystemVoice& shared();
    static void setShared(SystemVoice* voice);  // nullptr: none again
};

// A fixed list of voices, for tests and for runs without speech.
class FakeSystemVoice final : public SystemVoice {
public:
    explicit FakeSystemVoice(QList<SystemVoiceInfo> voices = {}) : voices_(std::move(voices)) {}
    QList<SystemVoiceInfo> voices() override { return voices_; }
    void setVoices(QList<SystemVoiceInfo> voices) { voices_ = std::move(voices); }

private:
    QList<SystemVoiceInfo> voices_;
};

}  // namespace orvik
