/*
 * Routes each request to the installed handler or, without one, to the desktop. Revealing a file
 * asks the file manager over D-Bus and falls back to opening the folder, at once when there is no
 * bus, or later when the call fails.
 */
#include "platform/DesktopOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace orvik::DesktopOpener {

namespace {

Handler& handler() {
    static Handler h;
    return h;
}

}  // namespace

bool openUrl(const QUrl& url) {
    if (handler()) {
        return handler()(Call{Call::Kind::open, url});
    }
    return QDesktopServices::openUrl(url);
}

bool revealFile(const QString& path) {
    const QFileInfo info(path);
    // Checked before the handler is asked, so a missing file fails with a handler installed too.
    if (!info.exists()) {
        return false;
    }
    const QUrl file = QUrl::fromLocalFile(info.absoluteFilePath());
    if (handler()) {
        return handler()(Call{Call::Kind::reveal, file});
    }
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return QDesktopServices::openUrl(folder);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous, so a slow or absent file manager never blocks the main thread.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The watcher has no parent and deletes itself here; the folder is captured by copy because
    // revealFile() has returned by then.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* w) {
                         if (w->isError()) {
                             QDesktopServices::openUrl(folder);
                         }
                         w->deleteLater();
                     });
    // Means only that the request was handed over: a later failure shows up in the fallback, not
    // in this result.
    return true;
}

void setHandler(Handler h) {
    handler() = std::move(h);
}

}  // namespace orvik::DesktopOpener
