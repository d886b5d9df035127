#pragma once

#include <QAudioDevice>
#include <QObject>
#include <functional>
#include <memory>

#include "platform/AudioOut.h"
#include "platform/multimedia/MultimediaModule.h"

class QAudioSink;
class QBuffer;

namespace orvik {

// Clips decoded into 16-bit PCM by the given decoder (FFmpeg's, off the main thread) and played through a
// QtMultimedia audio sink on the default output, at the device's preferred rate and one or two channels. A
// run without an output device, or whose device does not open, reports the failure and plays nothing.
class QtAudioOut final : public QObject, public AudioOut {
    Q_OBJECT
public:
    // Gives the device to play on; a null device means there is none.
    using DeviceSource = std::function<QAudioDevice()>;

    // The default output as the system names it at each clip.
    explicit QtAudioOut(MultimediaModule::Decoder decode);
    QtAudioOut(MultimediaModule::Decoder decode, DeviceSource device);
    ~QtAudioOut() override;

    void play(const QByteArray& clip, Report report) override;
    void stop() override;

    // Whether a clip is sounding now.
    bool isPlaying() const;

private:
    // Calls `report` on a later turn, unless stop() or another play() came first.
    void later(quint64 clip, std::function<void()> report);
    void fail(quint64 clip, const FailureHandler& onFailure, const QString& why);

    MultimediaModule::Decoder decode_;
    DeviceSource device_;
    quint64 clip_ = 0;  // the clip that may still start or report; stop() and play() move it on
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<QBuffer> buffer_;
};

}  // namespace orvik
