/*
 * Records from the default input device as 16-bit samples and passes them to the caller's sinks.
 * Starting checks the device and format, then returns a capture only once its source has opened;
 * destroying the capture ends the recording. Both signal connections hang on a guard object, so
 * deleting that cuts off the callbacks. Failures while starting show only as a null result, later
 * ones go to the failure sink.
 */
#include "platform/multimedia/qt/QtAudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

namespace orvik {

namespace {

// An empty string means the capture can go on; the state handler relies on that.
QString describe(QAudio::Error error) {
    switch (error) {
        case QAudio::OpenError:
            return QStringLiteral("the audio input device could not be opened");
        case QAudio::IOError:
            return QStringLiteral("reading from the audio input device failed");
        case QAudio::FatalError:
            return QStringLiteral("the audio input device is no longer available");
        case QAudio::NoError:
        case QAudio::UnderrunError:
            break;
    }
    return {};
}

class QtAudioCapture final : public AudioCapture {
public:
    QtAudioCapture(const QAudioDevice& device, const QAudioFormat& format, AudioInput::Sinks sinks)
        : sinks_(std::move(sinks)), source_(device, format), guard_(std::make_unique<QObject>()) {}

    ~QtAudioCapture() override {
        // No callback may reach the recorder while it is taking the capture down.
        guard_.reset();
        // Stopping changes the source's state, which would run the handler set up in begin() if
        // the guard were still there.
        source_.stop();
    }

    // Signals are connected only after a successful start, so a device that fails to open is told
    // by the return value and not through sinks_.failed as well.
    bool begin() {
        io_ = source_.start();
        if (io_ == nullptr || source_.error() != QAudio::NoError) {
            return false;
        }
        QObject::connect(io_, &QIODevice::readyRead, guard_.get(), [this] {
            const QByteArray pcm = io_->readAll();
            if (!pcm.isEmpty() && sinks_.data) {
                sinks_.data(pcm);
            }
        });
        // An underrun only means that no samples were waiting; the other errors end the capture.
        QObject::connect(&source_, &QAudioSource::stateChanged, guard_.get(), [this](QAudio::State) {
            const QString why = describe(source_.error());
            if (!why.isEmpty() && !reported_) {
                // Set before the sink is called, so further state changes with an error stay
                // silent.
                reported_ = true;
                if (sinks_.failed) {
                    sinks_.failed(why);
                }
            }
        });
        return true;
    }

private:
    AudioInput::Sinks sinks_;
    QAudioSource source_;
    // Owned by source_; not to be deleted here.
    QIODevice* io_ = nullptr;
    bool reported_ = false;
    std::unique_ptr<QObject> guard_;
};

}  // namespace

bool QtAudioInput::hasDevice() {
    return !QMediaDevices::defaultAudioInput().isNull();
}

std::unique_ptr<AudioCapture> QtAudioInput::start(const Format& format, Sinks sinks) {
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        return nullptr;
    }
    QAudioFormat wanted;
    wanted.setSampleRate(format.sampleRate);
    wanted.setChannelCount(format.channels);
    wanted.setSampleFormat(QAudioFormat::Int16);
    // The format is taken as asked or refused; no nearest match is tried.
    if (!device.isFormatSupported(wanted)) {
        return nullptr;
    }
    auto capture = std::make_unique<QtAudioCapture>(device, wanted, std::move(sinks));
    if (!capture->begin()) {
        return nullptr;
    }
    return capture;
}

}  // namespace orvik
