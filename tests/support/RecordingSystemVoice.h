#pragma once

#include <QList>
#include <QString>

#include "platform/SystemVoice.h"

namespace orvik::test {

// The system voice for tests: a fixed list of installed voices, and every line and stop recorded instead of
// spoken. Installs itself as the shared system voice for its lifetime.
class RecordingSystemVoice final : public SystemVoice {
public:
    struct Utterance {
        QString text;
        QString voiceId;
        double rate = 0;
        double pitch = 0;
        bool operator==(const Utterance&) const = default;
    };

    explicit RecordingSystemVoice(QList<SystemVoiceInfo> installed = {}) : installed(std::move(installed)) {
        setShared(this);
    }
    ~RecordingSystemVoice() override { setShared(nullptr); }
    RecordingSystemVoice(const RecordingSystemVoice&) = delete;
    RecordingSystemVoice& operator=(const RecordingSystemVoice&) = delete;

    QList<SystemVoiceInfo> voices() override { return installed; }
    void speak(const QString& text, const QString& voiceId, double rate, double pitch) override {
        spoken.append({text, voiceId, rate, pitch});
    }
    void stop() override { ++stops; }

    // The texts spoken, in order.
    QStringList texts() const {
        QStringList out;
        for (const Utterance& u : spoken) {
            out << u.text;
        }
        return out;
    }

    QList<SystemVoiceInfo> installed;
    QList<Utterance> spoken;
    int stops = 0;
};

}  // namespace orvik::test
