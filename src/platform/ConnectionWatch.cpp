#include "platform/ConnectionWatch.h"

#include <linux/filter.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orvik {

namespace {

using namespace std::chrono_literals;

// A connection is flooded when, for this long and at every look, its reader took more of it and yet more was
// waiting: a healthy answer, while its head is not in, is read in large pieces that empty the socket, and
// only up to Qt's read buffer. Real time, on the watch's own thread: what it measures is the network thread's
// pace.
constexpr auto kFloodedFor = std::chrono::seconds(1);
constexpr int kFloodedLooks = 10;
// How often the watch looks while it is looking for a connection, and while it watches them.
constexpr auto kFindEvery = 5ms;
constexpr auto kLookEvery = 50ms;
// How long it still looks for the connection of an exchange given up before it was found.
constexpr auto kFindAfterEndFor = 250ms;

// What the process has read from the connection so far, and what waits to be read.
std::optional<std::pair<qint64, int>> readAndWaiting(int pin) {
    tcp_info info{};
    socklen_t size = sizeof info;
    int waiting = 0;
    if (::getsockopt(pin, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received ||
        ::ioctl(pin, FIONREAD, &waiting) != 0) {
        return std::nullopt;
    }
    return std::pair(qint64(info.tcpi_bytes_received) - waiting, waiting);
}

// Stops taking the answer without an error, which Qt would answer by sending the request again on a new
// connection: what the server sends from now on is dropped, what waits is read away so that Qt's network
// thread finds nothing more and goes back to its events (and to the abort), and the server is told that
// nothing more comes from us.
void quiet(int pin) {
    sock_filter dropAll{BPF_RET | BPF_K, 0, 0, 0};
    const sock_fprog program{1, &dropAll};
    ::setsockopt(pin, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
    char scrap[64 * 1024];
    for (int i = 0; i < 1024 && ::recv(pin, scrap, sizeof scrap, MSG_DONTWAIT) > 0; ++i) {
    }
    ::shutdown(pin, SHUT_WR);
}

// The one thread that watches every connection; it sleeps while there is none.
class Watch {
public:
    static Watch& instance() {
        static Watch watch;
        return watch;
    }

    void add(std::shared_ptr<WatchedConnection> connection) {
        const std::lock_guard lock(mutex_);
        watched_.push_back(std::move(connection));
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
        added_ = true;
        changed_.notify_one();
    }

    ~Watch() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
            changed_.notify_one();
        }
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    Watch() = default;

    void run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (watched_.empty()) {
                changed_.wait(lock, [this] { return stop_ || !watched_.empty(); });
                continue;
            }
            std::vector<std::shared_ptr<WatchedConnection>> watched = watched_;
            lock.unlock();
            // The process's descriptors are listed only while a connection is looked for or let go of.
            const bool list =
                std::any_of(watched.begin(), watched.end(), [](const auto& c) { return c->needsListing(); });
            const QList<OpenTcpSocket> sockets = list ? openTcpSockets() : QList<OpenTcpSocket>();
            const QList<quint64> inodes = list ? openSocketInodes() : QList<quint64>();
            bool identifying = false;
            std::vector<WatchedConnection*> done;
            for (const auto& connection : watched) {
                if (!connection->step(sockets, inodes)) {
                    done.push_back(connection.get());
                } else {
                    identifying = identifying || connection->identifying();
                }
            }
            watched.clear();
            lock.lock();
            std::erase_if(watched_, [&done](const auto& c) {
                return std::find(done.begin(), done.end(), c.get()) != done.end();
            });
            changed_.wait_for(lock, identifying ? kFindEvery : kLookEvery,
                              [this] { return stop_ || added_; });
            added_ = false;
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<WatchedConnection>> watched_;
    bool stop_ = false;
    bool added_ = false;
    std::thread thread_;
};

}  // namespace

WatchedConnection::WatchedConnection(QSet<quint64> before, quint16 port, QList<QHostAddress> peers,
                                     std::function<void()> lookedUp)
    : before_(std::move(before)), port_(port), peers_(std::move(peers)), lookedUp_(std::move(lookedUp)) {}

WatchedConnection::~WatchedConnection() {
    stopLooking();
    if (pin_ >= 0) {
        if (quieted_) {
            // Closed with its filter gone, the connection answers what the server still sends with a reset.
            ::setsockopt(pin_, SOL_SOCKET, SO_DETACH_FILTER, nullptr, 0);
        }
        ::close(pin_);
    }
}

void WatchedConnection::bounded() {
    bounded_ = true;
}

void WatchedConnection::headArrived() {
    headArrived_ = true;
}

void WatchedConnection::ended(bool abandoned) {
    abandoned_ = abandoned && !headArrived_;
    ended_ = true;
}

void WatchedConnection::find(const QList<OpenTcpSocket>& sockets) {
    const OpenTcpSocket* match = nullptr;
    for (const OpenTcpSocket& socket : sockets) {
        // The very address (an IPv4 one however it is written): the connect turns are taken per address, and
        // ::1 is another server than 127.0.0.1 for them.
        const bool toPeer = std::any_of(peers_.begin(), peers_.end(), [&](const QHostAddress& a) {
            return a.isEqual(socket.peer, QHostAddress::ConvertV4MappedToIPv4);
        });
        if (socket.peerPort == port_ && toPeer && !before_.contains(socket.inode)) {
            if (match) {
                return;  // two: not known which is ours yet
            }
            match = &socket;
        }
    }
    if (match && (pin_ = pinSocket(*match)) >= 0) {
        inode_ = match->inode;
        stopLooking();
    }
}

void WatchedConnection::stopLooking() {
    if (auto done = std::exchange(lookedUp_, {})) {
        done();
    }
}

bool WatchedConnection::step(const QList<OpenTcpSocket>& sockets, const QList<quint64>& inodes) {
    const bool abandoned = abandoned_;
    const auto now = std::chrono::steady_clock::now();
    if (pin_ < 0) {
        if (abandoned && !abandonedAt_) {
            abandonedAt_ = now;
        }
        if (headArrived_ || (ended_ && !abandoned) ||
            (abandonedAt_ && now - *abandonedAt_ > kFindAfterEndFor)) {
            stopLooking();
            return false;
        }
        find(sockets);
        return true;
    }
    if (abandoned) {
        // Qt let go of it once the abort landed; only the pin is left.
        if (inodes.count(inode_) < 2) {
            return false;
        }
    } else if (ended_ || headArrived_) {
        return false;
    }
    if (quieted_ || headArrived_ || !(bounded_ || abandoned)) {
        return true;
    }
    if (const auto sample = readAndWaiting(pin_)) {
        const auto [read, waiting] = *sample;
        if (!lastRead_ || read <= *lastRead_ || waiting == 0) {
            streak_ = 0;
            streakSince_ = now;
        } else if (++streak_ >= kFloodedLooks && now - streakSince_ >= kFloodedFor) {
            quiet(pin_);
            quieted_ = true;
        }
        lastRead_ = read;
    }
    return true;
}

std::shared_ptr<WatchedConnection> watchConnection(QList<QHostAddress> peers, quint16 port,
                                                   std::function<void()> lookedUp) {
    const QList<quint64> inodes = openSocketInodes();
    auto connection = std::make_shared<WatchedConnection>(QSet<quint64>(inodes.begin(), inodes.end()), port,
                                                          std::move(peers), std::move(lookedUp));
    Watch::instance().add(connection);
    return connection;
}

}  // namespace orvik
