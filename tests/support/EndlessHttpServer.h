#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

namespace orvik::test {

// A loopback HTTP server whose every answer is a 200 that goes on and on: `headers` (the status line's
// followers, each ending in "\r\n"), then `fill` repeated until `limit` bytes of body were sent or the reader
// hung up. It writes only as fast as the reader takes, so a reader that stops reading holds the rest back,
// and it counts what it sent. The limit keeps a broken reader from taking the machine's memory.
class EndlessHttpServer : public QObject {
    Q_OBJECT
public:
    EndlessHttpServer(QByteArray headers, QByteArray fill, qint64 limit, QObject* parent = nullptr);
    ~EndlessHttpServer() override;

    // A body declared as a gigabyte long.
    static QByteArray gigabyteLength();
    // A body without a declared length: it ends when the connection does.
    static QByteArray untilClosed(const QByteArray& contentType);

    QString base() const;
    QUrl url(const QString& path) const { return QUrl(base() + path); }
    qint64 sent() const { return sent_; }

private:
    void accept();

    QTcpServer server_;
    QByteArray headers_;
    QByteArray fill_;
    qint64 limit_;
    qint64 sent_ = 0;
};

}  // namespace orvik::test
