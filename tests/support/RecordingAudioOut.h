#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

#include "platform/AudioOut.h"

namespace orvik::test {

// The sound output for tests: every clip and stop recorded, nothing heard. While `failWith` holds a reason,
// each clip fails with it, reported on the next turn of the event loop as the real output does (and not
// when a stop or another clip came first). Installs itself as the shared output for its lifetime.
class RecordingAudioOut final : public AudioOut {
public:
    RecordingAudioOut() { setShared(this); }
    ~RecordingAudioOut() override {
        ++clip_;
        setShared(nullptr);
    }
    RecordingAudioOut(const RecordingAudioOut&) = delete;
    RecordingAudioOut& operator=(const RecordingAudioOut&) = delete;

    void play(const QByteArray& clip, FailureHandler onFailure) override {
        played.append(clip);
        const quint64 current = ++clip_;
        if (failWith.isEmpty() || !onFailure) {
            return;
        }
        QMetaObject::invokeMethod(
            &context_,
            [this, current, onFailure, why = failWith] {
                if (current == clip_) {
                    onFailure(why);
                }
            },
            Qt::QueuedConnection);
    }
    void stop() override {
        ++clip_;
        ++stops;
    }

    QList<QByteArray> played;
    int stops = 0;
    QString failWith;

private:
    QObject context_;  // queued reports die with the fake
    quint64 clip_ = 0;
};

}  // namespace orvik::test
