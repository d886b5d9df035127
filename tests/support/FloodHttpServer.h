#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <thread>

namespace orvik::test {

// A loopback HTTP server on a thread of its own that answers every request as fast as the kernel takes the
// bytes, whatever the reader's event loop does: a 200 whose body (`piece` over and over, the connection
// closing it) or whose head (`piece` as header lines, never followed by the blank line) goes on until `limit`
// bytes were sent or the reader hung up. As a WebSocket server it takes the handshake and then sends `piece`
// (whole frames: pings, tiny messages) the same way, and never reads what the client sends back. It counts
// what it sent and the connections that ended. One connection at a time; it stops with the object.
class FloodHttpServer {
public:
    enum class Flood { body, headerLines, webSocketFrames };

    FloodHttpServer(Flood flood, QByteArray piece, qint64 limit);
    ~FloodHttpServer();
    FloodHttpServer(const FloodHttpServer&) = delete;
    FloodHttpServer& operator=(const FloodHttpServer&) = delete;

    // "http://127.0.0.1:<port>" (or "ws://" for WebSocket frames) followed by `path`.
    QUrl url(const QString& path = {}) const;
    qint64 sent() const { return sent_.load(); }
    // The most that loopback's kernel buffers take of a connection's bytes on their own, before the reader
    // has asked for any: the largest receive and send buffers the kernel tunes a connection to (6 and 4 MB
    // unless the machine raised them, as many do).
    static qint64 loopbackBufferBytes();
    int closed() const { return closed_.load(); }
    // Connections accepted and not ended yet.
    int open() const { return accepted_.load() - closed_.load(); }

private:
    void serve();
    void answer(int fd);

    Flood flood_;
    QByteArray piece_;
    qint64 limit_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<qint64> sent_{0};
    std::atomic<int> accepted_{0};
    std::atomic<int> closed_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace orvik::test
