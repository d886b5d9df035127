#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;

namespace orvik {

// Single-instance hand-over of URLs opened through the "orvikpal" scheme: the desktop starts a second process
// with the URL as argument; that process forwards it over a per-user local socket to the running instance and
// exits. The socket lives only in a folder of this user that nobody else can enter (0700), checked before
// listening and before forwarding: a sign-in callback carries a one-time code, and a folder another user made
// first would hand it to them. A connection is closed after its message or kIdle, and only kMaxConnections
// are held at once, so idle peers cannot use up the descriptors.
class UrlHandover : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kIdle{2000};
    static constexpr int kMaxConnections = 8;

    explicit UrlHandover(QString socketName = defaultSocketName(), QObject* parent = nullptr);
    ~UrlHandover() override;

    // "orvik/handover.sock" in the runtime folder when that is this user's own and private, else
    // "orvik/run/handover.sock" in the user's cache folder; never a shared temporary folder.
    static QString defaultSocketName();
    // Why the socket's folder may not be used (a link, not a folder, another user's, writable by others), or
    // none. A missing folder, or one of ours that others can only read, is fine: listen() makes it private.
    static std::optional<QString> folderProblem(const QString& socketName);

    // Becomes the receiving instance. False when another instance already listens, the folder may not be used
    // (folderProblem()) or the socket fails.
    bool listen();
    // How long a second start waits for the running instance to take its message. That instance may be busy
    // (just started, or the machine loaded) for seconds; a start that gives up too early runs as a second
    // instance and opens a sign-in callback the first one will open too.
    static constexpr int kAnswerWaitMs = 15000;

    // Sends URLs to the running instance; true when it took them. False at once when the folder may not be
    // used or the socket there is not this user's.
    static bool forward(const QString& socketName, const QList<QUrl>& urls, int timeoutMs = kAnswerWaitMs);
    // Connections held now.
    int openConnections() const { return open_; }

signals:
    void urlsReceived(const QList<QUrl>& urls);

private:
    void accept();

    QString name_;
    std::unique_ptr<QLocalServer> server_;
    int open_ = 0;
};

}  // namespace orvik
