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
    stop();
}

bool QtAudioOut::isPlaying() const {
    return sink_ && sink_->state() == QAudio::ActiveState;
}

void QtAudioOut::stop() {
    ++clip_;
    if (sink_) {
        sink_->stop();
        sink_.reset();
    }
    buffer_.reset();
}

void QtAudioOut::fail(quint64 clip, const FailureHandler& onFailure, const QString& why) {
    if (!onFailure) {
        return;
    }
    QPointer<QtAudioOut> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, clip, onFailure, why] {
            if (self && self->clip_ == clip) {
                onFailure(why);
            }
        },
        Qt::QueuedConnection);
}

void QtAudioOut::play(const QByteArray& clip, FailureHandler onFailure) {
    stop();
    const quint64 current = clip_;
    const QAudioDevice device = device_ ? device_() : QAudioDevice();
    if (device.isNull()) {
        fail(current, onFailure, QStringLiteral("no audio output device"));
        return;
    }
    const QAudioFormat preferred = device.preferredFormat();
    QAudioFormat format;
    format.setSampleRate(preferred.sampleRate() > 0 ? preferred.sampleRate() : 48000);
    format.setChannelCount(std::clamp(preferred.channelCount(), 1, 2));
    format.setSampleFormat(QAudioFormat::Int16);

    auto* watcher = new QFutureWatcher<Decoded>(this);
    connect(watcher, &QFutureWatcher<Decoded>::finished, this,
            [this, watcher, current, device, format, onFailure] {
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
                connect(sink_.get(), &QAudioSink::stateChanged, this, [this, current](QAudio::State state) {
                    // The end of the clip: the device is let go until the next one.
                    if (state == QAudio::IdleState && current == clip_) {
                        QMetaObject::invokeMethod(
                            this,
                            [this, current] {
                                if (current == clip_) {
                                    stop();
                                }
                            },
                            Qt::QueuedConnection);
                    }
                });
                sink_->start(buffer_.get());
                if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
                    const QString why =
                        QStringLiteral("cannot open the audio output \"%1\"").arg(device.description());
                    stop();
                    fail(clip_, onFailure, why);
                }
            });
    watcher->setFuture(QtConcurrent::run(
        [decode = decode_, clip, rate = format.sampleRate(), channels = format.channelCount()] {
            Decoded out;
            out.pcm = decode(clip, rate, channels, &out.why);
            return out;
        }));
}

}  // namespace orvik
