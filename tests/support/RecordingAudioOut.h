#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

#include "platform/AudioOut.h"

namespace orvik::test {

// The sound output for tests: every clip and stop recorded, nothing heard. A clip starts, reported on the
// next turn of the event loop as the real output does (and not when a stop or another clip came first);
// while `failWith` holds a reason, each clip refuses to start with it instead. breakOff() ends the clip that
// sounds with an error, as a device that goes away mid-clip does. Installs itself as the shared output for
// its lifetime.
class RecordingAudioOut final : public AudioOut {
public:
    RecordingAudioOut() { setShared(this); }
    ~RecordingAudioOut() override {
        ++clip_;
        setShared(nullptr);
    }
    RecordingAudioOut(const RecordingAudioOut&) = delete;
    RecordingAudioOut& operator=(const RecordingAudioOut&) = delete;

    void play(const QByteArray& clip, Report report) override {
        played.append(clip);
        const quint64 current = ++clip_;
        report_ = report;
        if (failWith.isEmpty()) {
            later(current, [this, current] {
                sounding_ = current;
                if (report_.started) {
                    report_.started();
                }
            });
        } else {
            later(current, [this, why = failWith] {
                if (report_.failed) {
                    report_.failed(why);
                }
            });
        }
    }
    void stop() override {
        ++clip_;
        ++stops;
    }

    // Whether the last clip has started and sounds now.
    bool sounding() const { return sounding_ == clip_; }
    // Ends the clip that sounds with `why`, reported on the next turn.
    void breakOff(const QString& why) {
        if (!sounding()) {
            return;
        }
        const quint64 current = clip_;
        later(current, [this, why] {
            sounding_ = 0;
            ++clip_;  // the clip is over: nothing more of it is reported
            if (report_.failed) {
                report_.failed(why);
            }
        });
    }

    QList<QByteArray> played;
    int stops = 0;
    QString failWith;

private:
    template <typename Then>
    void later(quint64 clip, Then then) {
        QMetaObject::invokeMethod(
            &context_,
            [this, clip, then] {
                if (clip == clip_) {
                    then();
                }
            },
            Qt::QueuedConnection);
    }

    QObject context_;  // queued reports die with the fake
    quint64 clip_ = 0;
    quint64 sounding_ = 0;
    Report report_;
};

}  // namespace orvik::test
