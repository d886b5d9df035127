/*
 * The constructor binds a loopback socket and starts a thread that polls it; each accepted
 * connection gets a thread of its own, which reads the request's head, picks a route from the path
 * and writes the answer. Waits for a socket to become ready are short polls that look at stop_,
 * which the destructor sets before it joins the threads. The test steers the threads through
 * atomic flags and reads atomic counters. The healthy routes send through sendAll(), while the
 * flood has its own loop, because its limit is shared by all flood connections.
 */
#include "support/FloodHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QFile>
#include <chrono>

namespace orvik::test {

namespace {

constexpr int kPollMs = 20;  // how soon the thread notices that the server is going

sockaddr_storage loopbackAddress(FloodHttpServer::Loopback at, quint16 port) {
    sockaddr_storage address{};
    if (at == FloodHttpServer::Loopback::ipv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        // The kernel wants ports and addresses in network byte order, hence htons() and htonl();
        // in6addr_loopback is stored that way already.
        v6->sin6_port = htons(port);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4->sin_port = htons(port);
    }
    return address;
}

// Waits for `events` on `fd` in short turns, giving up when `stop` is set. False when the wait ended
// without them, or, waiting to send, when the reader hung up or said it sends nothing more.
bool waitFor(int fd, short events, const std::atomic<bool>& stop) {
    // Hang-ups count only while waiting to send. A wait to read must still deliver bytes that came
    // before the end, and the recv() after it then reports the end by returning 0.
    const short hangUp = events == POLLOUT ? short(POLLRDHUP | POLLHUP | POLLERR) : short(0);
    while (!stop.load()) {
        pollfd p{fd, short(events | hangUp), 0};
        const int n = ::poll(&p, 1, kPollMs);
        if (n > 0) {
            return (p.revents & hangUp) == 0 && (p.revents & events) != 0;
        }
        if (n < 0) {
            return false;
        }
    }
    return false;
}

}  // namespace

FloodHttpServer::FloodHttpServer(Flood flood, QByteArray piece, qint64 limit, Loopback at, quint16 port)
    : flood_(flood), piece_(std::move(piece)), limit_(limit), at_(at) {
    // Doubles the piece until it holds at least 64 KiB, so that one send() carries many copies:
    // 1000 bytes are 64000 after six rounds and 128000 after the seventh. Copies stay whole, so
    // frames do too. The piece must not be empty, since doubling nothing never gets there.
    while (piece_.size() < 64 * 1024) {
        piece_ += piece_;
    }
    sockaddr_storage address = loopbackAddress(at_, port);
    socklen_t length = sizeof address;
    listener_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int v6only = 1;
    // Stops at the first step that fails. getsockname() comes last, as it reads back the port that
    // the kernel picked when `port` was 0. The short backlog of 4 is what lets fillQueue() fill
    // the queue with few connections.
    if (listener_ < 0 ||
        (at_ == Loopback::ipv6 &&
         ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) != 0) ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;  // no port: every request fails to connect, and the test says so
    }
    port_ = ntohs(at_ == Loopback::ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    // Started in the body, not in the initializer list: by now every member is built, also those
    // declared after thread_ that serve() uses.
    thread_ = std::thread([this] { serve(); });
}

FloodHttpServer::~FloodHttpServer() {
    // The order matters. Once the accepting thread is joined, nothing adds to connections_ any
    // more and nothing polls listener_, so the one can be walked without the lock and the other
    // closed. After a failed constructor thread_ is not joinable.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    for (std::thread& connection : connections_) {
        connection.join();
    }
    for (const int filler : fillers_) {
        ::close(filler);
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

QByteArray FloodHttpServer::streamLine(int n) {
    return "data: " + QByteArray::number(n) + ' ' + QByteArray(1000, char('a' + n % 26));
}

int FloodHttpServer::streamLines() {
    return 6000;
}

qint64 FloodHttpServer::streamBurst() {
    // 4 MiB of the 6 MB or so that all the lines make, so that a good part is left to hold back
    // until proceed().
    return 4LL << 20;
}

QByteArray FloodHttpServer::downloadBody() {
    // Built on first use; should two connections come at once, the language makes the second wait
    // until the first has built it.
    static const QByteArray body = [] {
        QByteArray bytes(24 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            // Mixes the position's low bits with the number of its 4096-byte block, so that
            // adjacent blocks differ and a lost or swapped one shows: byte 1 is 131, byte 4097 is
            // 131 ^ 1 = 130.
            bytes[i] = char((i * 131) ^ (i >> 12));
        }
        return bytes;
    }();
    return body;
}

qint64 FloodHttpServer::loopbackBufferBytes() {
    const auto largest = [](const char* path, qint64 fallback) {
        QFile limits(QString::fromLatin1(path));
        bool ok = false;
        // The file holds three numbers: least, default and largest. simplified() turns the tabs
        // between them into single spaces, so value(2) is the largest. If the file cannot be read
        // or holds no such number, ok stays false and the fallback is taken.
        const qint64 bytes = limits.open(QIODevice::ReadOnly)
                                 ? limits.readAll().simplified().split(' ').value(2).toLongLong(&ok)
                                 : 0;
        return ok ? bytes : fallback;
    };
    return largest("/proc/sys/net/ipv4/tcp_rmem", 6LL << 20) +
           largest("/proc/sys/net/ipv4/tcp_wmem", 4LL << 20);
}

QUrl FloodHttpServer::url(const QString& path) const {
    const QString scheme = flood_ == Flood::webSocketFrames ? QStringLiteral("ws") : QStringLiteral("http");
    const QString host = at_ == Loopback::ipv6 ? QStringLiteral("[::1]") : QStringLiteral("127.0.0.1");
    return QUrl(scheme + QStringLiteral("://%1:%2").arg(host).arg(port_) + path);
}

void FloodHttpServer::fillQueue() {
    const sockaddr_storage address = loopbackAddress(at_, port_);
    for (int i = 0; i < 64; ++i) {
        // Non-blocking, or connect() itself would wait once the queue is full.
        const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return;
        }
        fillers_.push_back(fd);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        pollfd p{fd, POLLOUT, 0};
        // On loopback a connection that finds room completes at once and its socket turns
        // writable. Silence for 100 ms therefore means a full queue, without assuming how many
        // connections the kernel lets in for a given backlog.
        if (::poll(&p, 1, 100) == 0) {
            return;  // this one waits: the queue is full
        }
    }
}

void FloodHttpServer::serve() {
    while (waitFor(listener_, POLLIN, stop_)) {
        // The waiting connection keeps the listener readable, so the poll returns at once; without
        // the sleep this loop would spin.
        if (!accepting_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            continue;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // Counted before its thread starts, so that no connection is counted as closed before
            // it is counted as accepted.
            ++accepted_;
            const std::lock_guard lock(connectionsMutex_);
            connections_.emplace_back([this, fd] {
                answer(fd);
                ::close(fd);
                ++closed_;
            });
        }
    }
}

bool FloodHttpServer::waitWhileBodiesHeld() {
    while (bodiesHeld_.load() && !stop_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return !stop_.load();
}

bool FloodHttpServer::sendAll(int fd, const QByteArray& bytes, Route route) {
    for (qsizetype offset = 0; offset < bytes.size();) {
        if (!waitFor(fd, POLLOUT, stop_)) {
            return false;
        }
        // Without MSG_NOSIGNAL, sending to a reader that has gone would raise SIGPIPE and end the
        // whole test process.
        const ssize_t n = ::send(fd, bytes.constData() + offset, size_t(bytes.size() - offset), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        offset += n;
        sent_[size_t(route)] += n;
    }
    return true;
}

void FloodHttpServer::answer(int fd) {
    // The request's head, then the answer; its body is not waited for.
    QByteArray request;
    char buffer[4096];
    // The size cap ends the loop for a head that never ends; what has come by then is answered.
    while (!request.contains("\r\n\r\n") && request.size() < 64 * 1024) {
        if (!waitFor(fd, POLLIN, stop_)) {
            return;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return;
        }
        request.append(buffer, n);
    }
    // The second word of the request line: "GET /stream?x=1 HTTP/1.1" gives "/stream?x=1", which
    // still matches by its start. A line without a second word gives an empty path and so the
    // flood.
    const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1);
    const Route route = path.startsWith("/stream")      ? Route::stream
                        : path.startsWith("/download")  ? Route::download
                        : path.startsWith("/stall")     ? Route::stall
                        : path.startsWith("/hello")     ? Route::hello
                        : path.startsWith("/slow-head") ? Route::slowHead
                                                        : Route::flood;
    ++requests_[size_t(route)];
    switch (route) {
        // Goes on below the switch; every other route returns inside it.
        case Route::flood:
            break;
        case Route::stream: {
            QByteArray body;
            qsizetype burst = -1;
            for (int n = 0; n < streamLines(); ++n) {
                body += streamLine(n) + "\n\n";
                // Cuts after a whole event, at the first one that reaches streamBurst(): here
                // after 4142 of the 6000 lines, at 4194736 bytes.
                if (burst < 0 && body.size() >= streamBurst()) {
                    burst = body.size();
                }
            }
            // The head goes out before the hold, so the client already has its response while the
            // body waits. With no Content-Length, the body ends when the connection is closed
            // after this method returns.
            if (!sendAll(fd,
                         "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n",
                         route) ||
                !waitWhileBodiesHeld() || !sendAll(fd, body.left(burst), route)) {
                return;
            }
            while (!proceeded_.load() && !stop_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            }
            sendAll(fd, body.mid(burst), route);
            return;
        }
        case Route::download:
            if (sendAll(fd,
                        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                            QByteArray::number(downloadBody().size()) + "\r\nConnection: close\r\n\r\n",
                        route) &&
                waitWhileBodiesHeld()) {
                sendAll(fd, downloadBody(), route);
            }
            return;
        case Route::stall:
            // Until the reader hangs up.
            while (waitFor(fd, POLLIN, stop_) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            return;
        case Route::hello:
            sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello", route);
            return;
        case Route::slowHead: {
            constexpr auto kEvery = std::chrono::milliseconds(25);
            constexpr int kLines = 60;  // 1.5 s
            if (!sendAll(fd, "HTTP/1.1 200 OK\r\n", route)) {
                return;
            }
            // The blank line that ends the head comes only with the last send, so the client is
            // still reading headers all this time.
            for (int n = 0; n < kLines; ++n) {
                std::this_thread::sleep_for(kEvery);
                if (stop_.load() || !sendAll(fd, "X-Line: " + QByteArray::number(n) + "\r\n", route)) {
                    return;
                }
            }
            sendAll(fd, "Content-Length: 5\r\nConnection: close\r\n\r\nhello", route);
            return;
        }
    }
    QByteArray out;
    switch (flood_) {
        case Flood::body:
            out = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\n\r\n";
            break;
        case Flood::headerLines:
            out = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
            break;
        case Flood::webSocketFrames: {
            QByteArray key;
            for (const QByteArray& line : request.split('\n')) {
                if (line.toLower().startsWith("sec-websocket-key:")) {
                    key = line.mid(line.indexOf(':') + 1).trimmed();
                }
            }
            // The WebSocket standard's proof of a handshake: SHA-1 over the client's key, as the
            // text it came in and not decoded, followed by this fixed string, then base64.
            const QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                               QCryptographicHash::Sha1)
                                          .toBase64();
            out =
                "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " +
                accept + "\r\n\r\n";
            break;
        }
    }
    std::atomic<qint64>& sent = sent_[size_t(Route::flood)];
    qsizetype offset = 0;
    // Heads count towards the limit too: with a limit of 100000 and a single connection, the
    // 63-byte head of a body flood is followed by 99937 bytes of the piece. Once the limit is
    // reached, a later flood connection is closed without an answer.
    while (sent.load() < limit_) {
        // `out` holds the head at first; each time it has been sent in full, a piece takes its
        // place, cut to what the limit leaves.
        if (offset == out.size()) {
            out = piece_.left(qsizetype(std::min<qint64>(piece_.size(), limit_ - sent.load())));
            offset = 0;
        }
        if (!waitFor(fd, POLLOUT, stop_)) {
            return;
        }
        const ssize_t n = ::send(fd, out.constData() + offset, size_t(out.size() - offset), MSG_NOSIGNAL);
        if (n <= 0) {
            return;  // the reader hung up
        }
        offset += n;
        sent += n;
    }
}

}  // namespace orvik::test
