#pragma once

#include <QList>
#include <QString>
#include <utility>

#include "platform/SystemVoice.h"

namespace orvik::test {

// The system voice for tests: a fixed list of installed voices, and every line and stop recorded instead of
// spoken. While `failWith` holds a reason, each line fails at once with it (and `failFault`), as an engine in
// its error state does; breakOff() fails the line being spoken, as an engine that errors mid-line does.
// Installs itself as the shared system voice for its lifetime.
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
    void speak(const QString& text, const QString& voiceId, double rate, double pitch,
               Failed failed) override {
        spoken.append({text, voiceId, rate, pitch});
        speaking_ = nullptr;
        if (!failWith.isEmpty()) {
            if (failed) {
                failed(failFault, failWith);
            }
            return;
        }
        speaking_ = std::move(failed);
    }
    void stop() override {
        ++stops;
        speaking_ = nullptr;
    }
    // Fails the line being spoken with `why`; nothing when none is.
    void breakOff(const QString& why, SpeechFault fault = SpeechFault::output) {
        if (auto failed = std::exchange(speaking_, nullptr)) {
            failed(fault, why);
        }
    }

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
    QString failWith;
    SpeechFault failFault = SpeechFault::service;

private:
    Failed speaking_;
};

}  // namespace orvik::test
