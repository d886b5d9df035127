// Runs inside a private session bus (started by platform_tests under dbus-run-session) and drives our
// platform layers against real D-Bus peers. Exit 0: every check passed; 77: the peer is not there (the caller
// skips); anything else: a check failed, with the reason on standard error.
//
//   bus_probe secrets        starts gnome-keyring-daemon (its login keyring unlocked with the password in
//                            ORVIK_E2E_KEYRING_PASSWORD), waits until it is the Secret Service on the bus,
//                            then stores, replaces, reads and deletes an item through LibsecretBackend, and
//                            ends the daemon; 77 when the daemon cannot start or never takes the name
//   bus_probe secrets-missing  LibsecretBackend on a bus without a Secret Service: calls fail, reported once
//   bus_probe notifications  FreedesktopNotifications against a recording notification service on the same
//   bus
//   bus_probe resume         ResumeWatcher against a stand-in for logind on the same bus
//   bus_probe colorscheme    DesktopColorScheme against a stand-in for the settings portal on the same bus

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMutex>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <QVariantMap>
#include <cstdio>
#include <functional>

#include "platform/DesktopColorScheme.h"
#include "platform/ResumeWatcher.h"
#include "platform/dbus/FreedesktopNotifications.h"
#include "platform/libsecret/LibsecretBackend.h"
#include "support/Hang.h"

using namespace orvik;
using orvik::test::kHangMs;

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bus_probe: FAILED: %s\n", what);
        ++failures;
    }
}

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

// The keyring daemon the secrets check talks to, as a child of this probe: in the foreground, so it is ended
// here whatever the bus or the daemon's own start-up did, and no daemon outlives the check.
class KeyringDaemon {
public:
    KeyringDaemon() { process_.setProcessChannelMode(QProcess::MergedChannels); }
    ~KeyringDaemon() { stop(); }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    // Starts it with the login keyring unlocked (or created) with `password` and waits until it has taken
    // the Secret Service's name; empty when it has, else why not.
    QString start(const QByteArray& password) {
        process_.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                        QStringLiteral("--components=secrets")});
        if (!process_.waitForStarted(kHangMs)) {
            return QStringLiteral("gnome-keyring-daemon did not start: ") + process_.errorString();
        }
        process_.write(password);
        process_.closeWriteChannel();
        // The daemon takes its name a moment after it starts, later on a busy machine; the limit is a guard
        // against one that never does, not an expectation.
        const QDeadlineTimer deadline(kHangMs);
        while (!QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecretService)) {
            if (process_.state() == QProcess::NotRunning) {
                return QStringLiteral("gnome-keyring-daemon ended (status %1) before it took %2:\n%3")
                    .arg(process_.exitCode())
                    .arg(kSecretService, QString::fromLocal8Bit(process_.readAll()));
            }
            if (deadline.hasExpired()) {
                return QStringLiteral("gnome-keyring-daemon did not take %1 within %2 s:\n%3")
                    .arg(kSecretService, QString::number(kHangMs / 1000),
                         QString::fromLocal8Bit(process_.readAll()));
            }
            process_.waitForFinished(50);
        }
        return QString();
    }

    // Ends the daemon: asked first, then killed; true once it is gone.
    bool stop() {
        if (process_.state() == QProcess::NotRunning) {
            return true;
        }
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        return process_.state() == QProcess::NotRunning;
    }

private:
    QProcess process_;
};

int runSecrets() {
    KeyringDaemon daemon;
    if (const QString why = daemon.start(qgetenv("ORVIK_E2E_KEYRING_PASSWORD")); !why.isEmpty()) {
        std::fprintf(stderr, "bus_probe: no Secret Service (%s) on the bus: %s\n", qPrintable(kSecretService),
                     qPrintable(why));
        return 77;
    }
    LibsecretBackend backend;
    // A fresh service name per run, so a leftover item can never make a check pass.
    const QString service =
        QStringLiteral("ai.orviklabs.orvik.e2e.") + QUuid::createUuid().toString(QUuid::Id128);
    const QString account = QStringLiteral("api-key");
    const QString value = QStringLiteral("sk-e2e-值-") + QUuid::createUuid().toString(QUuid::Id128);

    check(!backend.read(service, account).has_value(), "an unknown item reads as none");
    check(backend.save(service, account, value).has_value(), "save");
    check(backend.read(service, account) == value, "read gives the saved value");
    check(backend.save(service, account, QStringLiteral("second")).has_value(), "save again");
    check(backend.read(service, account) == QStringLiteral("second"), "a second save replaces the value");
    check(!backend.read(service, QStringLiteral("other")).has_value(), "another account reads as none");
    check(backend.remove(service, account).has_value(), "remove");
    check(!backend.read(service, account).has_value(), "a removed item reads as none");
    check(backend.remove(service, account).has_value(), "removing a missing item is no error");
    check(daemon.stop(), "the keyring daemon ends");
    return failures == 0 ? 0 : 1;
}

QStringList warnings;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) {
        warnings << message;
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

// No Secret Service on the bus: every call fails, and the failure is reported once, not on every call.
int runSecretsMissing() {
    if (QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecretService)) {
        std::fprintf(stderr, "bus_probe: a Secret Service is on the bus\n");
        return 1;
    }
    LibsecretBackend backend;
    qInstallMessageHandler(recordWarning);
    const QString service = QStringLiteral("ai.orviklabs.orvik.e2e.missing");
    for (int i = 0; i < 3; ++i) {
        check(!backend.read(service, QStringLiteral("api-key")).has_value(), "no service reads as none");
    }
    check(!backend.save(service, QStringLiteral("api-key"), QStringLiteral("value")),
          "no service saves nothing");
    qInstallMessageHandler(nullptr);
    check(warnings.size() == 1, "the failing service is reported once");
    check(warnings.value(0).startsWith(QStringLiteral("[KEYCHAIN] lookup failed: ")),
          "the report names the call");
    check(!warnings.join(QString()).contains(QStringLiteral("value")), "no value in any report");
    return failures == 0 ? 0 : 1;
}

// A notification service that records what it is sent. It lives on its own thread and bus connection, so the
// main thread can call it the way the program calls a real one.
class RecordingService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app;
        uint replacesId;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout;
    };

    void setMarkup(bool markup) {
        QMutexLocker lock(&mutex_);
        markup_ = markup;
    }
    QList<Call> calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

public slots:
    QStringList GetCapabilities() {
        QMutexLocker lock(&mutex_);
        return markup_ ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                       : QStringList{QStringLiteral("body")};
    }
    uint Notify(const QString& app, uint replacesId, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int timeout) {
        QMutexLocker lock(&mutex_);
        calls_.append({app, replacesId, summary, body, hints, timeout});
        return uint(calls_.size());
    }

private:
    mutable QMutex mutex_;
    bool markup_ = false;
    QList<Call> calls_;
};

bool spinUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(kHangMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return done();
}

int runNotifications() {
    FreedesktopNotifications notifications;
    check(!notifications.isAvailable(), "no service on a fresh bus");

    QThread thread;
    RecordingService service;
    service.moveToThread(&thread);
    thread.start();
    QDBusConnection serviceBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("service"));
    if (!serviceBus.registerObject(QLatin1String(FreedesktopNotifications::path), &service,
                                   QDBusConnection::ExportAllSlots) ||
        !serviceBus.registerService(QLatin1String(FreedesktopNotifications::service))) {
        std::fprintf(stderr, "bus_probe: cannot register the recording service\n");
        thread.quit();
        thread.wait();
        return 1;
    }

    check(notifications.isAvailable(), "available once a service answers");
    check(notifications.post(QStringLiteral("A & <B>"), QStringLiteral("<b>x</b> & y")),
          "post to a plain service");
    check(spinUntil([&] { return service.calls().size() == 1; }), "the first notification arrives");
    service.setMarkup(true);
    check(notifications.post(QStringLiteral("A & <B>"), QStringLiteral("<b>x</b> & y")),
          "post to a markup service");
    check(spinUntil([&] { return service.calls().size() == 2; }), "the second notification arrives");

    const auto calls = service.calls();
    if (calls.size() == 2) {
        check(calls[0].app == QStringLiteral("Orvik"), "application name");
        check(calls[0].replacesId == 0 && calls[1].replacesId == 0, "each notification stands on its own");
        check(calls[0].timeout == -1, "the service's own time-out");
        check(calls[0].hints.value(QStringLiteral("sound-name")) == QStringLiteral("message-new-instant") &&
                  calls[1].hints == calls[0].hints,
              "every notification asks for the theme's notification sound");
        check(calls[0].summary == QStringLiteral("A & <B>") && calls[1].summary == calls[0].summary,
              "the title is sent as it is");
        check(calls[0].body == QStringLiteral("<b>x</b> & y"), "a plain service gets the body as it is");
        check(calls[1].body == QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y"),
              "a markup service gets the body escaped");
    }

    serviceBus.unregisterService(QLatin1String(FreedesktopNotifications::service));
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    thread.quit();
    thread.wait();
    return failures == 0 ? 0 : 1;
}

// The settings portal's Read: the value wrapped in a variant of its own, as the portal sends it.
class PortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit PortalSettings(uint scheme) : scheme_(scheme) {}

public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        if (group != QStringLiteral("org.freedesktop.appearance") || key != QStringLiteral("color-scheme")) {
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme_)));
    }

private:
    uint scheme_;
};

// Sends a signal from `from`; a round trip to the bus makes sure it left before the next step.
void sendSignal(const QDBusConnection& from, const char* path, const char* interface, const char* name,
                const QVariantList& arguments) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1String(path), QLatin1String(interface), QLatin1String(name));
    signal.setArguments(arguments);
    from.send(signal);
    (void)from.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
}

void sendSettingChanged(const QDBusConnection& from, const QString& group, const QString& key, uint value) {
    sendSignal(from, DesktopColorScheme::path, DesktopColorScheme::interface, "SettingChanged",
               {group, key, QVariant::fromValue(QDBusVariant(value))});
}

int runColorScheme() {
    check(!DesktopColorScheme(QDBusConnection::sessionBus()).preference(), "no portal, no preference");

    QThread thread;
    PortalSettings settings(1);
    settings.moveToThread(&thread);
    thread.start();
    QDBusConnection portal =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    if (!portal.registerObject(QLatin1String(DesktopColorScheme::path), &settings,
                               QDBusConnection::ExportAllSlots) ||
        !portal.registerService(QLatin1String(DesktopColorScheme::service))) {
        std::fprintf(stderr, "bus_probe: cannot register the portal stand-in\n");
        thread.quit();
        thread.wait();
        return 1;
    }

    DesktopColorScheme scheme(QDBusConnection::sessionBus());
    int changes = 0;
    QObject::connect(&scheme, &DesktopColorScheme::changed, [&changes] { ++changes; });
    check(spinUntil([&] { return scheme.preference() == Appearance::dark; }), "the portal's answer: dark");

    const QString group = QStringLiteral("org.freedesktop.appearance");
    sendSettingChanged(portal, group, QStringLiteral("accent-color"), 2);
    sendSettingChanged(portal, group, QStringLiteral("color-scheme"), 2);
    check(spinUntil([&] { return scheme.preference() == Appearance::light; }), "a switch to light");
    sendSettingChanged(portal, group, QStringLiteral("color-scheme"), 0);
    check(spinUntil([&] { return !scheme.preference().has_value(); }), "no preference any more");
    check(changes == 3, "one change per switch; other keys change nothing");

    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    thread.quit();
    thread.wait();
    return failures == 0 ? 0 : 1;
}

void sendPrepareForSleep(const QDBusConnection& from, bool goingToSleep) {
    sendSignal(from, ResumeWatcher::path, ResumeWatcher::interface, "PrepareForSleep", {goingToSleep});
}

int runResume() {
    QDBusConnection logind =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("logind"));
    QDBusConnection impostor =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
    if (!logind.registerService(QLatin1String(ResumeWatcher::service))) {
        std::fprintf(stderr, "bus_probe: cannot register the logind stand-in\n");
        return 1;
    }
    ResumeWatcher watcher(QDBusConnection::sessionBus());
    check(watcher.isListening(), "listens on a connected bus");
    int resumed = 0;
    QObject::connect(&watcher, &ResumeWatcher::resumed, [&resumed] { ++resumed; });

    // Only logind's own signal counts, and only the one that ends a sleep.
    sendPrepareForSleep(impostor, false);
    sendPrepareForSleep(logind, true);
    sendPrepareForSleep(logind, false);
    check(spinUntil([&] { return resumed >= 1; }), "waking up is reported");
    sendPrepareForSleep(logind, true);
    sendPrepareForSleep(logind, false);
    check(spinUntil([&] { return resumed >= 2; }), "every wake is reported");
    QCoreApplication::processEvents();
    check(resumed == 2, "neither going to sleep nor another sender counts");

    check(!ResumeWatcher(QDBusConnection(QStringLiteral("not connected"))).isListening(),
          "no bus, no listening");
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "bus_probe: no session bus\n");
        return 77;
    }
    if (args.value(1) == QLatin1String("secrets")) {
        return runSecrets();
    }
    if (args.value(1) == QLatin1String("secrets-missing")) {
        return runSecretsMissing();
    }
    if (args.value(1) == QLatin1String("notifications")) {
        return runNotifications();
    }
    if (args.value(1) == QLatin1String("resume")) {
        return runResume();
    }
    if (args.value(1) == QLatin1String("colorscheme")) {
        return runColorScheme();
    }
    std::fprintf(stderr, "usage: bus_probe secrets|secrets-missing|notifications|resume|colorscheme\n");
    return 2;
}

#include "BusProbe.moc"
