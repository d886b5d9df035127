#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class QLocalServer;

namespace orvik {

// Single-instance hand-over of URLs opened through the "orvikpal" scheme: the desktop starts a second process
// with the URL as argument; that process forwards it over a per-user local socket to the running instance and
// exits. Only the current user can connect (the socket's folder and the socket itself are private).
class UrlHandover : public QObject {
    Q_OBJECT
public:
    explicit UrlHandover(QString socketName = defaultSocketName(), QObject* parent = nullptr);
    ~UrlHandover() override;

    // Per-user name in the user's runtime folder.
    static QString defaultSocketName();

    // Becomes the receiving instance. False when another instance already listens (or the socket fails).
    bool listen();
    // Sends URLs to the running instance; true when it took them.
    static bool forward(const QString& socketName, const QList<QUrl>& urls, int timeoutMs = 2000);

signals:
    void urlsReceived(const QList<QUrl>& urls);

private:
    QString name_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace orvik
