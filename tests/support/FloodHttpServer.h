#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace orvik::test {

// A loopback HTTP server on a thread of its own that answers as fast as the kernel takes the bytes, whatever
// the reader's event loop does: a 200 whose body (`piece` over and over, the connection closing it) or whose
// head (`piece` as header lines, never followed by the blank line) goes on until `limit` bytes were sent or
// the reader hung up. As a WebSocket server it takes the handshake and then sends `piece` (whole frames:
// pings, tiny messages) the same way, and never reads what the client sends back. It counts what it sent and
// the connections that ended. Beside the flood, on the same address and port, it serves healthy answers by
// path (see Route). Each connection on a thread of its own; they stop with the object.
class FloodHttpServer {
public:
    enum class Flood { body, headerLines, webSocketFrames };
    // What a request's path asks for: "/stream" a streamed answer of streamLine()s, the first streamBurst()
    // bytes at once and the rest after proceed(); "/download" downloadBody() with its length, as fast as it
    // is taken; "/stall" nothing, the connection held open; "/hello" "hello"; "/slow-head" "hello" after a
    // head that comes one short line every 25 ms for 1.5 s, as a slow but healthy server sends it; any other
    // path the flood.
    enum class Route { flood, stream, download, stall, hello, slowHead };

    // Where it listens: 127.0.0.1 or [::1], at `port` (0: one the kernel picks).
    enum class Loopback { ipv4, ipv6 };

    FloodHttpServer(Flood flood, QByteArray piece, qint64 limit, Loopback at = Loopback::ipv4,
                    quint16 port = 0);
    ~FloodHttpServer();
    FloodHttpServer(const FloodHttpServer&) = delete;
    FloodHttpServer& operator=(const FloodHttpServer&) = delete;

    // "http://127.0.0.1:<port>" or "http://[::1]:<port>" (or "ws://" for WebSocket frames) followed by
    // `path`.
    QUrl url(const QString& path = {}) const;
    quint16 port() const { return port_; }
    // What the flood sent, over all its connections.
    qint64 sent() const { return sentOn(Route::flood); }
    qint64 sentOn(Route route) const { return sent_[size_t(route)].load(); }
    // Requests that arrived for the route.
    int requests(Route route) const { return requests_[size_t(route)].load(); }
    // The most that loopback's kernel buffers take of a connection's bytes on their own, before the reader
    // has asked for any: the largest receive and send buffers the kernel tunes a connection to (6 and 4 MB
    // unless the machine raised them, as many do).
    static qint64 loopbackBufferBytes();
    int closed() const { return closed_.load(); }
    // Connections accepted and not ended yet.
    int open() const { return accepted_.load() - closed_.load(); }
    // Lets the streamed answers send the rest of their lines.
    void proceed() { proceeded_ = true; }
    // Between the two, "/stream" and "/download" send their heads and hold their bodies back, so a test can
    // have the bodies start only once it holds the main thread: the client cannot have read them already.
    void holdBodies() { bodiesHeld_ = true; }
    void releaseBodies() { bodiesHeld_ = false; }
    // While the server does not accept, new connections wait in the kernel's queue, and once that is full
    // (see fillQueue()) they are not even connected.
    void setAccepting(bool accepting) { accepting_ = accepting; }
    // Fills the queue of a server that does not accept with connections of its own, which never send a
    // request; they end with the object.
    void fillQueue();

    static QByteArray streamLine(int n);
    static int streamLines();
    static qint64 streamBurst();
    static QByteArray downloadBody();

private:
    void serve();
    void answer(int fd);
    // False when the server is going.
    bool waitWhileBodiesHeld();
    // Sends `bytes` as the kernel takes them; false when the reader hung up or the server is going.
    bool sendAll(int fd, const QByteArray& bytes, Route route);

    Flood flood_;
    QByteArray piece_;
    qint64 limit_;
    Loopback at_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::array<std::atomic<qint64>, 6> sent_{};
    std::array<std::atomic<int>, 6> requests_{};
    std::atomic<int> accepted_{0};
    std::atomic<int> closed_{0};
    std::atomic<bool> proceeded_{false};
    std::atomic<bool> bodiesHeld_{false};
    std::atomic<bool> accepting_{true};
    std::vector<int> fillers_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex connectionsMutex_;
    std::vector<std::thread> connections_;
};

}  // namespace orvik::test
