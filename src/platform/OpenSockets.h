#pragma once

#include <QHostAddress>
#include <QList>
#include <QtGlobal>

namespace orvik {

// A connected TCP socket of this process, as /proc/self/fd lists it.
struct OpenTcpSocket {
    int fd = -1;
    quint64 inode = 0;  // the socket itself: a descriptor number can be closed and reused at any time
    QHostAddress peer;
    quint16 peerPort = 0;
};

// This process's connected TCP sockets. Another thread may close any of them and open something else under
// the same number meanwhile: what is listed is only a lead, to be checked on a copy taken by pinSocket().
QList<OpenTcpSocket> openTcpSockets();

// The inode of the socket behind each of this process's descriptors that is one.
QList<quint64> openSocketInodes();

// A descriptor of its own for `socket`, checked to be that very socket: -1 when the number now names
// something else. The copy keeps the socket alive until it is closed.
int pinSocket(const OpenTcpSocket& socket);

}  // namespace orvik
