#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <algorithm>
#include <functional>
#include <memory>

#include "platform/UrlHandover.h"
#include "support/Await.h"
#include "support/FakeClock.h"
#include "support/ForeignFolder.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

using namespace orvik;

TEST(UrlHandover, SecondInstanceForwardsUrlsToTheFirst) {
    QTemporaryDir dir;
    const QString name = dir.path() + "/run/orvik/handover.sock";
    UrlHandover first(name);
    ASSERT_TRUE(first.listen());
    EXPECT_EQ(QFileInfo(dir.path() + "/run/orvik").permissions() & 0x0077, 0);

    UrlHandover second(name);
    EXPECT_FALSE(second.listen());  // the first one is alive

    QSignalSpy spy(&first, &UrlHandover::urlsReceived);
    const QList<QUrl> urls{QUrl("orvikpal://auth/callback?code=abc&state=xyz")};
    // The sender blocks while it waits, so it runs off this thread while the receiver's event loop turns.
    auto sent = QtConcurrent::run([&] { return UrlHandover::forward(name, urls); });
    ASSERT_TRUE(spy.wait(test::kHangMs));
    sent.waitForFinished();
    EXPECT_TRUE(sent.result());
    EXPECT_EQ(spy.at(0).at(0).value<QList<QUrl>>(), urls);
}

TEST(UrlHandover, ForwardWithoutRunningInstanceFails) {
    QTemporaryDir dir;
    EXPECT_FALSE(UrlHandover::forward(dir.path() + "/none.sock", {QUrl("orvikpal://x")}, 200));
}

// Never a shared temporary folder: the runtime folder when it is this user's own, else the user's cache.
TEST(UrlHandover, TheSocketLivesInAFolderOfThisUserOnly) {
    test::TempHome home;
    QTemporaryDir dir;
    const QString cache =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/orvik/run/handover.sock";
    const QString runtime = dir.path() + "/runtime";
    ASSERT_TRUE(QDir().mkpath(runtime));
    const QByteArray native = QFile::encodeName(runtime);
    const struct {
        std::optional<QByteArray> runtimeDir;
        mode_t mode;
        QString expected;
    } cases[] = {
        {std::nullopt, 0700, cache},
        {QByteArray(), 0700, cache},
        {"relative/run", 0700, cache},
        {native, 0777, cache},  // open to others: someone else could have made "orvik" in it
        {native, 0700, runtime + "/orvik/handover.sock"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(native.constData(), c.mode), 0);
        test::ScopedEnv env("XDG_RUNTIME_DIR", c.runtimeDir);
        EXPECT_EQ(UrlHandover::defaultSocketName(), c.expected) << c.runtimeDir.value_or("unset").constData();
        EXPECT_FALSE(UrlHandover::defaultSocketName().startsWith(QDir::tempPath() + "/orvik-"));
    }
}

// Whatever is in the way where the socket would go, the first start takes the next place and a second start
// is refused; where no place for a socket is left, the lock file alone still lets only one instance run. Once
// the first ends, a new start takes its place. When what was in the way goes while that instance runs, a
// later start is still refused (by the lock it cannot take, or by the socket it finds in the later place),
// and a hand-over reaches the instance that runs.
TEST(UrlHandover, AnUnusableSocketPlaceFallsBackAndStillOnlyOneInstanceRuns) {
    using Claim = UrlHandover::Claim;
    const auto file = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    const auto privateFolder = [](const QString& path) {
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), 0700);
    };
    const auto nothing = [](const QString&, const QString&) {};
    const struct {
        const char* name;
        std::function<void(const QString& runtime, const QString& cache)> spoil;
        std::function<void(const QString& runtime, const QString& cache)> clear;
        Claim first;
        bool inCache;  // listening in the cache folder
    } rows[] = {
        {"nothing in the way", nothing, nothing, Claim::listening, false},
        {"the runtime's orvik entry is a file",
         [&](const QString& runtime, const QString&) { file(runtime + "/orvik"); },
         [](const QString& runtime, const QString&) { QFile::remove(runtime + "/orvik"); }, Claim::listening,
         true},
        {"handover.sock is a folder",
         [](const QString& runtime, const QString&) { QDir().mkpath(runtime + "/orvik/handover.sock"); },
         [](const QString& runtime, const QString&) {
             QDir(runtime + "/orvik/handover.sock").removeRecursively();
         },
         Claim::listening, true},
        {"the runtime folder is missing",
         [](const QString& runtime, const QString&) { QDir(runtime).removeRecursively(); },
         [&](const QString& runtime, const QString&) { privateFolder(runtime); }, Claim::listening, true},
        {"the runtime folder's path is too long for a socket",
         [&](const QString& runtime, const QString&) {
             const QString deep = runtime + "/" + QString(120, 'd');
             privateFolder(deep);
             qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
         },
         [](const QString& runtime, const QString&) {
             qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
         },
         Claim::listening, true},
        {"the runtime's lock is a folder",
         [](const QString& runtime, const QString&) { QDir().mkpath(runtime + "/orvik.lock"); },
         [](const QString& runtime, const QString&) { QDir(runtime + "/orvik.lock").removeRecursively(); },
         Claim::listening, false},
        {"no place: the runtime's orvik entry and the cache's run folder are files",
         [&](const QString& runtime, const QString& cache) {
             file(runtime + "/orvik");
             file(cache + "/orvik/run");
         },
         [](const QString& runtime, const QString& cache) {
             QFile::remove(runtime + "/orvik");
             QFile::remove(cache + "/orvik/run");
         },
         Claim::lockOnly, false},
        {"no place: no runtime folder, the cache's orvik entry a file",
         [&](const QString& runtime, const QString& cache) {
             QDir(runtime).removeRecursively();
             file(cache + "/orvik");
         },
         [&](const QString& runtime, const QString& cache) {
             privateFolder(runtime);
             QFile::remove(cache + "/orvik");
         },
         Claim::lockOnly, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempHome home;
        const QString runtime = home.file("runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        test::ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        row.spoil(runtime, cache);

        auto first = std::make_unique<UrlHandover>();
        EXPECT_EQ(first->claim(), row.first) << first->problems().toStdString();
        if (row.first == Claim::listening) {
            EXPECT_EQ(first->socketName().startsWith(cache + "/orvik/run/"), row.inCache)
                << first->socketName().toStdString();
        } else {
            EXPECT_FALSE(first->problems().isEmpty());
        }
        // The lock named is the one held: in the cache folder when the runtime folder's cannot be had.
        const bool runtimeLock = QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/orvik.lock").isFile();
        EXPECT_EQ(first->lockPath().startsWith(cache + "/"), !runtimeLock) << first->lockPath().toStdString();
        EXPECT_TRUE(QFileInfo::exists(first->lockPath())) << first->lockPath().toStdString();
        UrlHandover second;
        EXPECT_EQ(second.claim(), Claim::otherInstance);
        if (row.first == Claim::listening) {
            // An instance of an older build, which holds no lock, is found by its socket.
            UrlHandover unlocked(UrlHandover::defaultSocketNames(), QStringList());
            EXPECT_EQ(unlocked.claim(), Claim::otherInstance);
        }

        first.reset();
        UrlHandover next;
        EXPECT_EQ(next.claim(), row.first);

        row.clear(runtime, cache);
        UrlHandover later;
        EXPECT_EQ(later.claim(), Claim::otherInstance) << later.socketName().toStdString();
        EXPECT_TRUE(later.socketName().isEmpty());
        if (row.first == Claim::listening) {
            UrlHandover unlocked(UrlHandover::defaultSocketNames(), QStringList());
            EXPECT_EQ(unlocked.claim(), Claim::otherInstance) << unlocked.socketName().toStdString();
            QSignalSpy spy(&next, &UrlHandover::urlsReceived);
            const QStringList names = UrlHandover::defaultSocketNames();
            auto sent =
                QtConcurrent::run([&] { return UrlHandover::forward(names, {QUrl("orvikpal://x")}); });
            EXPECT_TRUE(spy.wait(test::kHangMs)) << "the running instance did not get the hand-over";
            sent.waitForFinished();
            EXPECT_TRUE(sent.result());
        }
    }
}

// Another user's folder (or a link to one) where the socket would be: nothing listens or forwards there and
// the folder is left as it was, so no sign-in callback reaches whoever listens in it.
TEST(UrlHandover, AForeignFolderIsRefusedBeforeListeningAndForwarding) {
    for (const test::Foreign kind : test::kForeignKinds) {
        SCOPED_TRACE(int(kind));
        QTemporaryDir dir;
        const QString folder = dir.path() + "/orvik";
        if (!test::makeForeign(kind, folder, dir.path() + "/theirs")) {
            continue;  // another owner needs root
        }
        // The other user listens first, where our socket would be.
        QLocalServer listener;
        ASSERT_TRUE(listener.listen(folder + "/handover.sock"));
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &before), 0);
        const QString name = folder + "/handover.sock";
        EXPECT_TRUE(UrlHandover::folderProblem(name));

        UrlHandover ours(name);
        EXPECT_FALSE(ours.listen());
        auto sent = QtConcurrent::run([&] {
            return UrlHandover::forward(name, {QUrl("orvikpal://auth/callback?code=secret&state=s")});
        });
        QCoreApplication::processEvents();
        sent.waitForFinished();
        EXPECT_FALSE(sent.result());
        QCoreApplication::processEvents();
        EXPECT_FALSE(listener.hasPendingConnections()) << "the callback went to the other user's socket";
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode) << "the folder was changed";
        EXPECT_EQ(after.st_uid, before.st_uid);
    }
}

// Idle peers are let go after a while and only a few are held at once; the next real hand-over still works.
TEST(UrlHandover, IdleConnectionsAreClosedAndCapped) {
    test::FakeClock clock;
    QTemporaryDir dir;
    const QString name = dir.path() + "/run/orvik/handover.sock";
    UrlHandover server(name);
    ASSERT_TRUE(server.listen());

    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 3 * UrlHandover::kMaxConnections; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(name);
        ASSERT_TRUE(socket->waitForConnected(test::kHangMs));
        idle.push_back(std::move(socket));
    }
    const auto closedByServer = [&] {
        return std::count_if(idle.begin(), idle.end(), [](const auto& socket) {
            return socket->state() == QLocalSocket::UnconnectedState;
        });
    };
    // Those beyond the cap are turned away at once.
    for (int i = 0; i < 1000 && closedByServer() < 2 * UrlHandover::kMaxConnections; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(closedByServer(), 2 * UrlHandover::kMaxConnections);
    EXPECT_EQ(server.openConnections(), UrlHandover::kMaxConnections);
    clock.advance(UrlHandover::kIdle - std::chrono::milliseconds(1));
    EXPECT_EQ(server.openConnections(), UrlHandover::kMaxConnections);
    clock.advance(std::chrono::milliseconds(1));
    test::settleDeletes();
    EXPECT_EQ(server.openConnections(), 0);
    for (int i = 0; i < 1000 && closedByServer() < 3 * UrlHandover::kMaxConnections; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(closedByServer(), 3 * UrlHandover::kMaxConnections);

    QSignalSpy spy(&server, &UrlHandover::urlsReceived);
    auto sent = QtConcurrent::run([&] { return UrlHandover::forward(name, {QUrl("orvikpal://x")}); });
    ASSERT_TRUE(spy.wait(test::kHangMs));
    sent.waitForFinished();
    EXPECT_TRUE(sent.result());
    test::settleDeletes();
    EXPECT_EQ(server.openConnections(), 0) << "closed after its message";
}
