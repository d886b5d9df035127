#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <variant>

#include "core/Result.h"
#include "voice/SpeechAudio.h"

namespace orvik {

class HttpClient;

// The cloned-voice client of DashScope: synthesis over CosyVoice's WebSocket inference protocol and the
// enrolment that creates a voice from a short sample. The user's own key goes only to DashScope's configured
// address (ServiceAddress), and plain ws or http only to this machine. No state between calls: every
// synthesis opens its own socket with its own task id.
class CosyVoice {
public:
    // The largest reference sample read for an enrolment: it is held whole and sent inline.
    static constexpr qint64 kMaxSampleBytes = 32 * 1024 * 1024;

    // The whole clip (MP3, 24000 Hz) of `text` in the cloned voice `voiceId`. One deadline of 20 s on
    // Clock::shared(), from the moment the run-task message is sent, bounds the whole exchange; audio cut
    // short by it comes back marked incomplete, none at all gives an error. "task-failed" gives an error
    // (logging at most 200 characters of the frame), as does a socket failure. Every way out closes the
    // socket with 1001 (going away).
    static QCoro::Task<Result<SpeechAudio>> synth(QString text, QString voiceId, QString key);

    // Creates a cloned voice from the sample and gives its voice id, unchanged. The sample goes inline as a
    // data URL: "audio/mp3" when `ext` is "mp3" in any case, else "audio/wav". The request waits 60 s at most
    // for any progress and 120 s for the whole exchange.
    static QCoro::Task<Result<QString>> enroll(HttpClient& http, QByteArray audioData, QString ext,
                                               QString key);

private:
    class Socket;
    struct Frame {
        bool binary = false;
        QByteArray bytes;
    };
    struct TimedOut {};
    struct SocketFailed {
        QString description;
    };
    using Received = std::variant<Frame, TimedOut, SocketFailed>;

    // The socket's next frame, or TimedOut when none came within `within`, or the socket's failure.
    static QCoro::Task<Received> receive(Socket& socket, std::chrono::milliseconds within);
};

}  // namespace orvik
