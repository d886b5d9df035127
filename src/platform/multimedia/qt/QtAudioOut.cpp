/*
 * Plays one clip at a time: the old one is stopped, the new one decoded on a QtConcurrent thread,
 * and a sink opened on the samples back on this object's thread. The counter clip_ ties these
 * steps together: each carries the number it began with and does nothing once stop() has raised
 * it. Reports go through the event loop, so no handler runs inside play() or stop(), and the
 * object's thread needs a running loop.
 */
#include "platform/multimedia/qt/QtAudioOut.h"

#include <QAudioSink>
#include <QBuffer>
#include <QFutureWatcher>
#include <QMediaDevices>
#include <QPointer>
#include <QtConcurrent>
#include <algorithm>

namespace orvik {

namespace {

struct Decoded {
    std::optional<PcmClip> pcm;
    QString why;
};

}  // namespace

QtAudioOut::QtAudioOut(MultimediaModule::Decoder decode)
    : QtAudioOut(decode, [] { return QMediaDevices::defaultAudioOutput(); }) {}

QtAudioOut::QtAudioOut(MultimediaModule::Decoder decode, DeviceSource device)
    : decode_(decode), device_(std::move(device)) {}

QtAudioOut::~QtAudioOut() {
    // Members are destroyed in reverse order, buffer before sink; stop() lets the sink go while
    // its buffer still exists.
    stop();
}

bool QtAudioOut::isPlaying() const {
    // False while a clip is still being decoded.
    return sink_ && sink_->state() == QAudio::ActiveState;
}

void QtAudioOut::stop() {
    // Raised before the sink is touched, so the state change that stopping causes is ignored by
    // the handler in play(). With clip_ going from 4 to 5, whatever still carries 4 drops out.
    ++clip_;
    if (sink_) {
        sink_->stop();
        sink_.reset();
    }
    buffer_.reset();
}

void QtAudioOut::later(quint64 clip, std::function<void()> report) {
    QPointer<QtAudioOut> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, clip, report] {
            // Compared when the call runs, not when it is queued, so a stop() in between still
            // silences the report.
            if (self && self->clip_ == clip) {
                report();
            }
        },
        Qt::QueuedConnection);
}

void QtAudioOut::fail(quint64 clip, const FailureHandler& onFailure, const QString& why) {
    if (onFailure) {
        later(clip, [onFailure, why] { onFailure(why); });
    }
}

void QtAudioOut::play(const QByteArray& clip, Report report) {
    stop();
    const FailureHandler onFailure = std::move(report.failed);
    const std::function<void()> onStarted = std::move(report.started);
    // Read after stop() has raised it; read earlier, the number would be stale and every step of
    // this clip would drop out.
    const quint64 current = clip_;
    const QAudioDevice device = device_ ? device_() : QAudioDevice();
    if (device.isNull()) {
        fail(current, onFailure, QStringLiteral("no audio output device"));
        return;
    }
    const QAudioFormat preferred = device.preferredFormat();
    QAudioFormat format;
    // A device preferring 44100 Hz and 6 channels is given 44100 Hz and 2; one that names 0 for
    // both gets 48000 Hz and 1.
    format.setSampleRate(preferred.sampleRate() > 0 ? preferred.sampleRate() : 48000);
    format.setChannelCount(std::clamp(preferred.channelCount(), 1, 2));
    format.setSampleFormat(QAudioFormat::Int16);

    auto* watcher = new QFutureWatcher<Decoded>(this);
    connect(watcher, &QFutureWatcher<Decoded>::finished, this,
            [this, watcher, current, device, format, onFailure, onStarted] {
                watcher->deleteLater();
                if (current != clip_) {
                    return;  // stopped or replaced while it was decoded
                }
                Decoded decoded = watcher->result();
                if (!decoded.pcm) {
                    fail(current, onFailure, decoded.why);
                    return;
                }
                buffer_ = std::make_unique<QBuffer>();
                buffer_->setData(std::move(decoded.pcm->samples));
                buffer_->open(QIODevice::ReadOnly);
                sink_ = std::make_unique<QAudioSink>(device, format);
                connect(
                    sink_.get(), &QAudioSink::stateChanged, this,
                    [this, current, onFailure, device](QAudio::State state) {
                        if (current != clip_ || !sink_) {
                            return;
                        }
                        // A device that goes away or fails mid-clip stops the sink with an error.
                        const bool broke = state == QAudio::StoppedState && sink_->error() != QAudio::NoError;
                        if (broke) {
                            // Queued ahead of the stop() below, which raises clip_ and would
                            // otherwise drop this report. The stop is queued too, because it
                            // destroys the sink whose signal is being handled.
                            fail(current, onFailure,
                                 QStringLiteral("the audio output \"%1\" failed").arg(device.description()));
                        } else if (state != QAudio::IdleState) {
                            return;
                        }
                        // The end of the clip (or of the device): it is let go until the next one.
                        later(current, [this] { stop(); });
                    });
                sink_->start(buffer_.get());
                if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
                    const QString why =
                        QStringLiteral("cannot open the audio output \"%1\"").arg(device.description());
                    // Raises clip_, so a failure the state handler queued under `current` is
                    // dropped; the one below goes out under the new number, leaving a single
                    // report.
                    stop();
                    fail(clip_, onFailure, why);
                    return;
                }
                if (onStarted) {
                    later(current, onStarted);
                }
            });
    // The future is set after `finished` is connected, so a quick decode is not missed. The task
    // holds its own copies and nothing of this object, so it may outlast it.
    watcher->setFuture(QtConcurrent::run(
        [decode = decode_, clip, rate = format.sampleRate(), channels = format.channelCount()] {
            Decoded out;
            out.pcm = decode(clip, rate, channels, &out.why);
            return out;
        }));
}

}  // namespace orvik
