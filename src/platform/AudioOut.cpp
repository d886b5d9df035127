#include "platform/AudioOut.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace orvik {

namespace {

AudioOut* sharedOut = nullptr;

class NoAudioOut final : public AudioOut {
public:
    void play(const QByteArray&, FailureHandler onFailure) override {
        const quint64 clip = ++clip_;
        if (onFailure && QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, clip, onFailure] {
                    if (clip == clip_) {
                        onFailure(QStringLiteral("no audio output"));
                    }
                },
                Qt::QueuedConnection);
        }
    }
    void stop() override { ++clip_; }

private:
    quint64 clip_ = 0;  // the clip that may still report; a function-local static, so it outlives the calls
};

}  // namespace

AudioOut& AudioOut::shared() {
    if (sharedOut) {
        return *sharedOut;
    }
    static NoAudioOut none;
    return none;
}

void AudioOut::setShared(AudioOut* out) {
    sharedOut = out;
}

}  // namespace orvik
