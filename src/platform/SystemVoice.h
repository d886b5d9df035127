#pragma once

#include <QList>
#include <QString>
#include <memory>

class QTextToSpeech;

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

    // The process-wide instance: QtTextToSpeech unless a test installed another.
    static SystemVoice& shared();
    static void setShared(SystemVoice* voice);  // nullptr: back to QtTextToSpeech
};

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
