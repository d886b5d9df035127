/*
 * Resolves the process-wide output and supplies the fallback, whose clips fail through the event
 * loop; a counter shared with the queued reports tells stale ones apart.
 */
#include "platform/AudioOut.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace orvik {

namespace {

AudioOut* sharedOut = nullptr;

}  // namespace

void NoAudioOut::play(const QByteArray&, Report report) {
    const quint64 clip = ++*clip_;
    if (FailureHandler onFailure = std::move(report.failed); onFailure && QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [current = clip_, clip, onFailure] {
                // After two plays in a row on a fresh output, reports for clips 1 and 2 find the
                // count at 2, so only clip 2 fails aloud.
                if (clip == *current) {
                    onFailure(QStringLiteral("no audio output"));
                }
            },
            Qt::QueuedConnection);
    }
}

void NoAudioOut::stop() {
    ++*clip_;
}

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
