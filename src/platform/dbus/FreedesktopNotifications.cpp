#include "platform/dbus/FreedesktopNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace orvik {

namespace {

constexpr const char* kInterface = "org.freedesktop.Notifications";

QDBusMessage call(const char* method) {
    return QDBusMessage::createMethodCall(QLatin1String(FreedesktopNotifications::service),
                                          QLatin1String(FreedesktopNotifications::path),
                                          QLatin1String(kInterface), QLatin1String(method));
}

}  // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection connection)
    : connection_(std::move(connection)) {}

bool FreedesktopNotifications::isAvailable() {
    if (!connection_.isConnected() || !connection_.interface()) {
        return false;
    }
    const QString name = QLatin1String(service);
    if (connection_.interface()->isServiceRegistered(name).value()) {
        return true;
    }
    // A service that the bus starts on the first call answers too.
    const QDBusReply<QStringList> activatable = connection_.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
    return activatable.isValid() && activatable.value().contains(name);
}

bool FreedesktopNotifications::post(const QString& title, const QString& body) {
    if (!connection_.isConnected()) {
        return false;
    }
    // The body is outside text (agent lines, pet lines): a service that reads markup in bodies gets it
    // escaped, so it is always shown as plain text. Asking first keeps the main thread from waiting on the
    // service.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call("GetCapabilities")));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [connection = connection_, title, body](QDBusPendingCallWatcher* w) mutable {
            w->deleteLater();
            const QDBusPendingReply<QStringList> caps = *w;
            const bool markup = caps.isValid() && caps.value().contains(QStringLiteral("body-markup"));
            QDBusMessage notify = call("Notify");
            // replaces_id 0: every notification stands on its own. The sound is the sound theme's
            // notification sound; a service without sounds ignores the hint.
            const QVariantMap hints{
                {QStringLiteral("sound-name"), QLatin1String(FreedesktopNotifications::sound)}};
            notify << QStringLiteral("Orvik") << uint(0) << QString() << title
                   << (markup ? body.toHtmlEscaped() : body) << QStringList() << hints << int(-1);
            connection.send(notify);
        });
    return true;
}

}  // namespace orvik
