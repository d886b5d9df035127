#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/Files.h"

class QLocalServer;

namespace orvik {

// Single-instance hand-over of URLs opened through the "orvikpal" scheme: the desktop starts a second process
// with the URL as argument; that process forwards it over a per-user local socket to the running instance and
// exits. The socket lives only in a folder of this user that nobody else can enter (0700), checked before
// listening and before forwarding: a sign-in callback carries a one-time code, and a folder another user made
// first would hand it to them. A connection is closed after its message or kIdle, and only kMaxConnections
// are held at once, so idle peers cannot use up the descriptors.
//
// One instance per user: the running one holds a lock file (released by the system however the process ends)
// as well as the socket, so a place where no socket can be made (a file where its folder would be) still lets
// no second instance run.
class UrlHandover : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kIdle{2000};
    static constexpr int kMaxConnections = 8;

    // Listens at `socketName` alone, without a lock.
    explicit UrlHandover(QString socketName, QObject* parent = nullptr);
    // Listens at the first of `socketNames` that can be used, holding the lock file at the first of
    // `lockPaths` that can be used (no lock when empty); a lock held at any of them is another instance's.
    explicit UrlHandover(QStringList socketNames = defaultSocketNames(),
                         QStringList lockPaths = defaultLockPaths(), QObject* parent = nullptr);
    ~UrlHandover() override;

    // Where the socket goes, in order: "orvik/handover.sock" in the runtime folder when that is this user's
    // own and private, then "orvik/run/handover.sock" in the user's cache folder; never a shared temporary
    // folder. The first of them where a socket can be made is used.
    static QStringList defaultSocketNames();
    static QString defaultSocketName() { return defaultSocketNames().constFirst(); }
    // "orvik.lock" in the runtime folder when that is this user's own and private, then in the user's cache
    // folder: an instance started while the runtime folder was missing holds the latter.
    static QStringList defaultLockPaths();
    static QString defaultLockPath() { return defaultLockPaths().constFirst(); }
    // Why the socket's folder may not be used (a link, not a folder, another user's, writable by others), or
    // none. A missing folder, or one of ours that others can only read, is fine: listen() makes it private.
    static std::optional<QString> folderProblem(const QString& socketName);

    enum class Claim {
        listening,      // the one instance, receiving hand-overs
        otherInstance,  // another instance holds the lock or listens: this one should end
        lockOnly,       // the one instance by the lock, but no socket place could be used
        unguarded,      // neither a socket nor the lock could be had
    };
    // Becomes the one instance: takes the lock, looks for an instance listening at any of the socket names,
    // then listens at the first where that works.
    Claim claim();
    // After a claim without a socket: why each place could not be used.
    QString problems() const { return problems_.join(QStringLiteral("; ")); }
    // The lock file this instance holds; empty when it holds none.
    QString lockPath() const { return lockPath_; }
    // Where it listens; empty when it does not.
    QString socketName() const { return listening_; }

    // Becomes the receiving instance: claim() gave listening.
    bool listen() { return claim() == Claim::listening; }
    // How long a second start waits for the running instance to take its message. That instance may be busy
    // (just started, or the machine loaded) for seconds; a start that gives up too early runs as a second
    // instance and opens a sign-in callback the first one will open too.
    static constexpr int kAnswerWaitMs = 15000;

    // Sends URLs to the running instance; true when it took them. False at once when the folder may not be
    // used or the socket there is not this user's.
    static bool forward(const QString& socketName, const QList<QUrl>& urls, int timeoutMs = kAnswerWaitMs);
    // The same to the first of `socketNames` that takes them.
    static bool forward(const QStringList& socketNames, const QList<QUrl>& urls,
                        int timeoutMs = kAnswerWaitMs);
    // Connections held now.
    int openConnections() const { return open_; }

signals:
    void urlsReceived(const QList<QUrl>& urls);

private:
    // Listens at `name` when its place can be used; else says why in problems_.
    bool listenAt(const QString& name);
    void accept();

    QStringList names_;
    QStringList lockPaths_;
    FileDescriptor lock_;
    QString lockPath_;
    QString listening_;
    QStringList problems_;
    std::unique_ptr<QLocalServer> server_;
    int open_ = 0;
};

}  // namespace orvik
