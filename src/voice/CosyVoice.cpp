#include "voice/CosyVoice.h"

#include <QAbstractSocket>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QQueue>
#include <QUuid>
#include <QWebSocket>
#include <coroutine>
#include <memory>
#include <optional>

#include "core/Graphemes.h"
#include "core/ServiceAddress.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"

using namespace std::chrono_literals;

namespace orvik {

namespace {

constexpr auto kConnectTimeout = 60s;
constexpr auto kExchangeDeadline = 20s;
// An enrolment's whole exchange, like every other speech request: an upload that trickles on keeps
// "克隆中…" no longer than this.
constexpr auto kEnrollTotalTimeout = 120s;
constexpr qint64 kMaxEnrollReplyBytes = 1024 * 1024;
// What one exchange may cost at most, far above a long line's: the frames taken in, and the bytes waiting
// for a peer that does not read them (the socket answers every ping with a pong on its own, so a server
// that floods pings and reads nothing would otherwise fill our memory with pongs).
constexpr int kMaxFrames = 20000;
constexpr qint64 kMaxUnsentBytes = 1024 * 1024;

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString runTask(const QString& taskId, const QString& voiceId) {
    return compact({
        {"header", QJsonObject{{"action", "run-task"}, {"task_id", taskId}, {"streaming", "duplex"}}},
        {"payload", QJsonObject{{"task_group", "audio"},
                                {"task", "tts"},
                                {"function", "SpeechSynthesizer"},
                                {"model", "cosyvoice-v2"},
                                {"parameters", QJsonObject{{"text_type", "PlainText"},
                                                           {"voice", voiceId},
                                                           {"format", "mp3"},
                                                           {"sample_rate", 24000}}},
                                {"input", QJsonObject{}}}},
    });
}

QString continueTask(const QString& taskId, const QString& text) {
    return compact({{"header", QJsonObject{{"action", "continue-task"}, {"task_id", taskId}}},
                    {"payload", QJsonObject{{"input", QJsonObject{{"text", text}}}}}});
}

QString finishTask(const QString& taskId) {
    return compact({{"header", QJsonObject{{"action", "finish-task"}, {"task_id", taskId}}},
                    {"payload", QJsonObject{{"input", QJsonObject{}}}}});
}

// The "event" of a server text frame; empty when the frame is not JSON or has none.
QString eventOf(const QByteArray& text) {
    const QJsonValue event = QJsonDocument::fromJson(text)
                                 .object()
                                 .value(QLatin1String("header"))
                                 .toObject()
                                 .value(QLatin1String("event"));
    return event.isString() ? event.toString() : QString();
}

// Plain ws only to this machine; the key rides in the handshake.
NetError checkSocketAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return NetError::badAddress;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("wss")) {
        return NetError::none;
    }
    if (scheme == QLatin1String("ws")) {
        return HttpClient::isLoopbackHost(url.host()) ? NetError::none : NetError::insecureAddress;
    }
    return NetError::badAddress;
}

Error socketError(const QString& description) {
    return loggedSpeechError(SpeechFailure::transport, "COSY",
                             QStringLiteral("synth ws error: ") + description);
}

}  // namespace

// One connection and what has arrived on it. The synthesis waits on `changed()`: resumed (on a later pass of
// the event loop, never from inside a socket signal) whenever a frame, a failure or a timer arrives.
class CosyVoice::Socket : public QObject {
public:
    Socket() {
        ws_.setMaxAllowedIncomingMessageSize(quint64(kMaxSpeechAudioBytes));
        ws_.setMaxAllowedIncomingFrameSize(quint64(kMaxSpeechAudioBytes));
        connect(&ws_, &QWebSocket::connected, this, &Socket::wake);
        connect(&ws_, &QWebSocket::textFrameReceived, this, &Socket::countFrame);
        connect(&ws_, &QWebSocket::binaryFrameReceived, this, &Socket::countFrame);
        connect(&ws_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            inbox_.enqueue(Frame{false, text.toUtf8()});
            wake();
        });
        connect(&ws_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
            inbox_.enqueue(Frame{true, data});
            wake();
        });
        connect(&ws_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this](QAbstractSocket::SocketError) {
                    if (!failure_) {
                        failure_ = ws_.errorString();
                    }
                    wake();
                });
        connect(&ws_, &QWebSocket::disconnected, this, [this] {
            if (!failure_) {
                failure_ = netErrorText(NetError::connectionLost);
            }
            wake();
        });
    }

    void open(const QNetworkRequest& request) {
        ws_.open(request);
        // The connection under the socket: pings are answered as it reads them, without a signal of the
        // socket's own, so what waits to be written is looked at after every read. (A socket without one
        // is still bounded by the exchange's deadline.)
        if (auto* connection = ws_.findChild<QAbstractSocket*>()) {
            connect(connection, &QIODevice::readyRead, this, &Socket::checkBacklog);
        }
    }
    bool isConnected() const { return ws_.state() == QAbstractSocket::ConnectedState; }

    // True when the frame was handed to the socket.
    bool send(const QString& text) {
        return isConnected() && !failure_ && ws_.sendTextMessage(text) == text.toUtf8().size();
    }

    std::optional<Frame> take() { return inbox_.isEmpty() ? std::nullopt : std::optional(inbox_.dequeue()); }
    const std::optional<QString>& failure() const { return failure_; }

    // Starts (or restarts) the one timer a wait may run against.
    void armTimer(std::chrono::milliseconds within) {
        timedOut_ = false;
        timer_ = Clock::shared().start(within, false, this, [this] {
            timedOut_ = true;
            wake();
        });
    }
    bool timedOut() const { return timedOut_; }

    struct Changed {
        Socket* socket;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { socket->waiter_ = handle; }
        void await_resume() const noexcept {}
    };
    Changed changed() { return Changed{this}; }

    // Closes with 1001 once, and lets the socket finish its closing handshake before it goes away. Nothing
    // resumes the synthesis after this.
    static void finish(Socket* socket) {
        socket->waiter_ = {};
        socket->timer_.reset();
        socket->disconnect(&socket->ws_, nullptr, socket, nullptr);
        if (socket->ws_.state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
            return;
        }
        connect(&socket->ws_, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->ws_.close(QWebSocketProtocol::CloseCodeGoingAway);
        // A peer that never answers the close still lets the socket go.
        socket->timer_ = Clock::shared().start(5s, false, socket, [socket] {
            socket->ws_.abort();
            socket->deleteLater();
        });
    }

private:
    void countFrame() {
        if (++frames_ > kMaxFrames) {
            overrun();
        } else {
            checkBacklog();
        }
    }
    void checkBacklog() {
        if (ws_.bytesToWrite() > kMaxUnsentBytes) {
            overrun();
        }
    }
    // Ends the exchange with a failure and lets go of every byte queued either way.
    void overrun() {
        if (!failure_) {
            failure_ = netErrorText(NetError::tooLarge);
        }
        ws_.abort();
        wake();
    }

    void wake() {
        if (!waiter_) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (auto handle = std::exchange(waiter_, {})) {
                    handle.resume();
                }
            },
            Qt::QueuedConnection);
    }

    QWebSocket ws_;
    QQueue<Frame> inbox_;
    std::optional<QString> failure_;
    int frames_ = 0;
    std::unique_ptr<TimerHandle> timer_;
    bool timedOut_ = false;
    std::coroutine_handle<> waiter_;
};

QCoro::Task<CosyVoice::Received> CosyVoice::receive(Socket& socket, std::chrono::milliseconds within) {
    socket.armTimer(within);
    while (true) {
        if (auto frame = socket.take()) {
            co_return std::move(*frame);
        }
        if (socket.failure()) {
            co_return SocketFailed{*socket.failure()};
        }
        if (socket.timedOut()) {
            co_return TimedOut{};
        }
        co_await socket.changed();
    }
}

QCoro::Task<Result<SpeechAudio>> CosyVoice::synth(QString text, QString voiceId, QString key) {
    const QUrl url(ServiceAddress::dashscopeWebSocket() + QStringLiteral("/api-ws/v1/inference"));
    if (const NetError bad = checkSocketAddress(url); bad != NetError::none) {
        const Error error = socketError(netErrorText(bad));
        co_return speechError(SpeechFailure::address, error.message);
    }
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "bearer " + key.toUtf8());
    request.setRawHeader("X-DashScope-DataInspection", "enable");

    // The socket outlives this call only as long as its closing handshake takes.
    const std::unique_ptr<Socket, void (*)(Socket*)> socket(new Socket, &Socket::finish);
    Clock& clock = Clock::shared();
    socket->open(request);
    socket->armTimer(kConnectTimeout);
    while (!socket->isConnected() && !socket->failure() && !socket->timedOut()) {
        co_await socket->changed();
    }
    if (!socket->isConnected()) {
        co_return socketError(socket->failure().value_or(netErrorText(NetError::timedOut)));
    }

    const QString taskId = QUuid::createUuid().toString(QUuid::Id128).toUpper();
    if (!socket->send(runTask(taskId, voiceId))) {
        co_return socketError(socket->failure().value_or(netErrorText(NetError::connectionLost)));
    }
    const qint64 deadline = clock.nowMs() + std::chrono::milliseconds(kExchangeDeadline).count();
    QByteArray audio;
    bool complete = true;
    while (true) {
        const qint64 remaining = deadline - clock.nowMs();
        if (remaining <= 0) {
            complete = false;
            break;
        }
        const Received next = co_await receive(*socket, std::chrono::milliseconds(remaining));
        if (std::holds_alternative<TimedOut>(next)) {
            complete = false;
            break;
        }
        if (const auto* failed = std::get_if<SocketFailed>(&next)) {
            co_return socketError(failed->description);
        }
        const Frame& frame = std::get<Frame>(next);
        if (frame.binary) {
            if (audio.size() + frame.bytes.size() > kMaxSpeechAudioBytes) {
                co_return socketError(netErrorText(NetError::tooLarge));
            }
            audio += frame.bytes;
            continue;
        }
        const QString event = eventOf(frame.bytes);
        if (event == QLatin1String("task-started")) {
            if (!socket->send(continueTask(taskId, text)) || !socket->send(finishTask(taskId))) {
                co_return socketError(socket->failure().value_or(netErrorText(NetError::connectionLost)));
            }
        } else if (event == QLatin1String("task-finished")) {
            break;
        } else if (event == QLatin1String("task-failed")) {
            co_return loggedSpeechError(
                SpeechFailure::refused, "COSY",
                QStringLiteral("synth failed: ") + Graphemes::left(QString::fromUtf8(frame.bytes), 200));
        }
    }
    if (audio.isEmpty()) {
        co_return speechError(SpeechFailure::noAudio, QStringLiteral("cosy synth without audio"));
    }
    co_return SpeechAudio{audio, complete};
}

QCoro::Task<Result<QString>> CosyVoice::enroll(HttpClient& http, QByteArray audioData, QString ext,
                                               QString key) {
    const QString mediaType =
        ext.toLower() == QLatin1String("mp3") ? QStringLiteral("audio/mp3") : QStringLiteral("audio/wav");
    const QString dataUrl = QStringLiteral("data:") + mediaType + QStringLiteral(";base64,") +
                            QString::fromLatin1(audioData.toBase64());
    const QJsonObject body{{"model", "voice-enrollment"},
                           {"input", QJsonObject{{"action", "create_voice"},
                                                 {"target_model", "cosyvoice-v2"},
                                                 {"prefix", "orvik"},
                                                 {"url", dataUrl}}}};
    HttpRequest request(
        QUrl(ServiceAddress::dashscope() + QStringLiteral("/api/v1/services/audio/tts/customization")));
    request.header("Authorization", "Bearer " + key.toUtf8());
    request.timeout = 60s;
    request.totalTimeout = kEnrollTotalTimeout;
    request.maxBodyBytes = kMaxEnrollReplyBytes;
    const HttpResponse res = co_await http.postJson(std::move(request), body);

    const auto doc = speechAnswer(res, "COSY", QStringLiteral("enroll failed: "));
    if (!doc) {
        co_return doc.error();
    }
    const QJsonValue voiceId =
        doc->object().value(QLatin1String("output")).toObject().value(QLatin1String("voice_id"));
    if (voiceId.isString()) {
        co_return voiceId.toString();
    }
    co_return loggedSpeechError(SpeechFailure::refused, "COSY",
                                QStringLiteral("enroll 无 voice_id: ") + speechBodyPreview(res.body));
}

}  // namespace orvik
