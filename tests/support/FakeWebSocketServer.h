#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebSocketProtocol>
#include <chrono>

#include "support/Hang.h"

class QWebSocket;
class QWebSocketServer;

namespace orvik::test {

// A scripted WebSocket server on loopback. Every client that connects is run through the same script: send a
// text or binary frame, wait for the client's next message, pause, or close with a code. Incoming messages
// and the handshake's URL and headers are captured.
class FakeWebSocketServer : public QObject {
    Q_OBJECT
public:
    struct Step {
        enum class Kind { text, binary, awaitMessage, pause, close };
        Kind kind = Kind::text;
        QString text;
        QByteArray data;
        QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal;
        std::chrono::milliseconds pause{0};

        static Step sendText(const QString& text);
        static Step sendBinary(const QByteArray& data);
        // Waits until the client has sent one more message than the script has waited for so far.
        static Step awaitMessage();
        static Step wait(std::chrono::milliseconds pause);
        static Step close(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal,
                          const QString& reason = {});
    };

    struct Message {
        bool binary = false;
        QString text;
        QByteArray data;
    };

    struct Handshake {
        QUrl url;
        QHash<QByteArray, QByteArray> headers;  // names lower-cased
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };

    explicit FakeWebSocketServer(QObject* parent = nullptr);
    ~FakeWebSocketServer() override;

    // "ws://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString& path = {}) const;
    void setScript(QList<Step> steps) { script_ = std::move(steps); }

    QList<Message> received() const { return received_; }
    QList<Handshake> handshakes() const { return handshakes_; }
    // The close code of every connection that has ended, in the order they ended (what the client sent in its
    // close frame; 1006 when it vanished without one).
    QList<int> closeCodes() const { return closeCodes_; }

    // Run the event loop until the condition holds or `timeout` has passed.
    bool waitForMessages(int n, std::chrono::milliseconds timeout = kHang);
    bool waitForConnections(int n, std::chrono::milliseconds timeout = kHang);
    bool waitForCloses(int n, std::chrono::milliseconds timeout = kHang);

private:
    class Session;
    void accept();

    QWebSocketServer* server_;
    QList<Step> script_;
    QList<Message> received_;
    QList<Handshake> handshakes_;
    QList<int> closeCodes_;
    QList<QPointer<QWebSocket>> sockets_;
};

}  // namespace orvik::test
