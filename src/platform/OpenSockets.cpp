/*
 * Lists the sockets this process holds by reading the links in /proc/self/fd, and takes checked
 * copies of them. forEachSocket() walks the folder for both listing functions, one of which keeps
 * connected TCP sockets and the other every inode. The inode recorded there is what pinSocket()
 * later compares, since the descriptor number alone proves nothing.
 */
#include "platform/OpenSockets.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace orvik {

namespace {

// Calls `visit(fd, inode)` for each descriptor of this process that names a socket.
void forEachSocket(const std::function<void(int fd, quint64 inode)>& visit) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) {
        return;
    }
    // The listing includes the descriptor used to read it, which has to be skipped.
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Drops "." and "..", where strtol consumes no digits.
        if (end == entry->d_name || *end != '\0' || fd == own) {
            continue;
        }
        char target[64] = {};
        // One byte is held back because readlinkat() writes no terminator; the zeroed buffer
        // supplies it.
        const ssize_t length = ::readlinkat(own, entry->d_name, target, sizeof target - 1);
        constexpr char kPrefix[] = "socket:[";
        if (length <= 0 || std::strncmp(target, kPrefix, sizeof kPrefix - 1) != 0) {
            continue;
        }
        // For "socket:[12345]" parsing starts after the bracket and stops at the closing one,
        // giving 12345.
        const quint64 inode = std::strtoull(target + sizeof kPrefix - 1, nullptr, 10);
        if (inode != 0) {
            visit(int(fd), inode);
        }
    }
    ::closedir(dir);
}

}  // namespace

QList<OpenTcpSocket> openTcpSockets() {
    QList<OpenTcpSocket> sockets;
    forEachSocket([&sockets](int fd, quint64 inode) {
        int protocol = 0;
        socklen_t size = sizeof protocol;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // getpeername() fails for listening or unconnected sockets, and for a descriptor closed
        // since the listing, so these drop out here.
        if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) != 0 || protocol != IPPROTO_TCP ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            (peer.ss_family != AF_INET && peer.ss_family != AF_INET6)) {
            return;
        }
        OpenTcpSocket socket;
        socket.fd = fd;
        socket.inode = inode;
        socket.peer.setAddress(reinterpret_cast<const sockaddr*>(&peer));
        socket.peerPort =
            ntohs(peer.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&peer)->sin_port
                                            : reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
        sockets.append(socket);
    });
    return sockets;
}

QList<quint64> openSocketInodes() {
    QList<quint64> inodes;
    // A socket held under two descriptors appears twice.
    forEachSocket([&inodes](int, quint64 inode) { inodes.append(inode); });
    return inodes;
}

int pinSocket(const OpenTcpSocket& socket) {
    // Copy first, then check: the copy cannot be switched by another thread reusing the original
    // number. On success the caller owns it and must close it.
    const int pin = ::fcntl(socket.fd, F_DUPFD_CLOEXEC, 0);
    if (pin < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(pin, &status) != 0 || !S_ISSOCK(status.st_mode) || quint64(status.st_ino) != socket.inode) {
        ::close(pin);
        return -1;
    }
    return pin;
}

}  // namespace orvik
