#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include "platform/OpenSockets.h"
#include "support/Hang.h"
#include "support/TempHome.h"

using namespace orvik;
using namespace orvik::test;

namespace {

// This process's open descriptors.
int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

}  // namespace

// A listed socket's number may name something else by the time it is pinned: a file, or another socket. The
// pin takes only the very socket that was listed, and leaves no descriptor behind when it refuses.
TEST(OpenSockets, APinTakesOnlyTheListedSocket) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket first;
    QTcpSocket second;
    for (QTcpSocket* socket : {&first, &second}) {
        socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
        ASSERT_TRUE(socket->waitForConnected(test::kHangMs));
    }
    OpenTcpSocket listed;
    for (const OpenTcpSocket& socket : openTcpSockets()) {
        if (socket.fd == int(first.socketDescriptor())) {
            listed = socket;
        }
    }
    ASSERT_NE(listed.inode, 0U);
    EXPECT_EQ(listed.peerPort, server.serverPort());

    TempHome home;
    QFile file(home.file("not-a-socket"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    struct stat fileStatus {};
    ASSERT_EQ(::fstat(file.handle(), &fileStatus), 0);

    const struct {
        const char* name;
        int fd;
        quint64 inode;
    } refused[] = {
        {"a file under the socket's number", file.handle(), listed.inode},
        // Sockets and files number their inodes apart: a file's own number can equal a listed socket's.
        {"a file listed with its own inode", file.handle(), quint64(fileStatus.st_ino)},
        {"another socket under the socket's number", int(second.socketDescriptor()), listed.inode},
    };
    const int before = openDescriptors();
    for (const auto& c : refused) {
        OpenTcpSocket stale = listed;
        stale.fd = c.fd;
        stale.inode = c.inode;
        EXPECT_EQ(pinSocket(stale), -1) << c.name;
        EXPECT_EQ(openDescriptors(), before) << c.name;
    }

    const int pin = pinSocket(listed);
    ASSERT_GE(pin, 0);
    struct stat pinned {};
    EXPECT_EQ(::fstat(pin, &pinned), 0);
    EXPECT_EQ(quint64(pinned.st_ino), listed.inode);
    ::close(pin);
}
