#pragma once

#include <QHostAddress>
#include <QList>
#include <QSet>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/OpenSockets.h"

namespace orvik {

// Qt reads an answer over plain http straight from its socket, and reads the answer's head a byte at a time
// for as long as bytes keep coming, hearing of nothing else meanwhile: a server that never ends its head
// keeps every abort from Qt's network thread, pins a core and fills the memory with the head. A watch, on a
// thread of its own so that a busy main thread does not delay it, finds the one connection that such an
// exchange opens and, once it is proven flooded, stops taking what the server sends on it. Nothing else is
// ever touched: not another exchange's connection, not this one before it is proven flooded.
class WatchedConnection {
public:
    WatchedConnection(QSet<quint64> before, quint16 port, QList<QHostAddress> peers,
                      std::function<void()> lookedUp);
    ~WatchedConnection();
    WatchedConnection(const WatchedConnection&) = delete;
    WatchedConnection& operator=(const WatchedConnection&) = delete;

    // Main thread. Qt's read buffer limit is in force: from now on a healthy answer is read no further than
    // its head and that buffer while its reader is busy.
    void bounded();
    // The head arrived: nothing more to watch.
    void headArrived();
    // The exchange is over. One given up before its head is watched on until Qt lets go of its connection.
    void ended(bool abandoned);

    // Watch thread: one look. False once nothing is left to watch.
    bool step(const QList<OpenTcpSocket>& sockets, const QList<quint64>& inodes);
    bool identifying() const { return pin_ < 0; }
    bool needsListing() const { return pin_ < 0 || abandoned_; }

private:
    void find(const QList<OpenTcpSocket>& sockets);
    void stopLooking();

    std::atomic<bool> bounded_{false};
    std::atomic<bool> headArrived_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> abandoned_{false};
    // The watch thread's own.
    QSet<quint64> before_;
    quint16 port_;
    QList<QHostAddress> peers_;
    std::function<void()> lookedUp_;
    std::optional<std::chrono::steady_clock::time_point> abandonedAt_;
    int pin_ = -1;
    quint64 inode_ = 0;
    std::optional<qint64> lastRead_;
    int streak_ = 0;  // looks in a row that found it flooded
    std::chrono::steady_clock::time_point streakSince_;
    bool quieted_ = false;
};

// Starts watching for the connection that an exchange is about to open to `port` of its server, at one of
// `peers` (the server's addresses): the one TCP socket to them that appears from now on. The caller makes
// sure that no other exchange of this process opens one to any of those addresses and that port until
// `lookedUp` is called, on the watch's thread, once the connection is known or no longer looked for. One
// given up before its connection was found is still looked for a little while.
std::shared_ptr<WatchedConnection> watchConnection(QList<QHostAddress> peers, quint16 port,
                                                   std::function<void()> lookedUp);

}  // namespace orvik
