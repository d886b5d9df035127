/*
 * Keeps one optional light or dark preference in step with the desktop over D-Bus. The constructor
 * subscribes to changes and then sends one read without waiting for it. The answer and later
 * signals both pass through appearanceOf() into setPreference(), which emits only on a difference.
 * A matching signal also sets a flag that makes a later answer to the read be dropped.
 */
#include "platform/DesktopColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace orvik {

namespace {

DesktopColorScheme* sharedScheme = nullptr;
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal's "Read" wraps the value in a variant of its own; unwrap to the plain value.
QVariant unwrap(QVariant value) {
    // An answer to "Read" comes in two layers, a signal's value in one; peeling stops at the first
    // plain value, or after four layers.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

// 1: prefers dark, 2: prefers light, 0 or anything else: no preference.
std::optional<Appearance> appearanceOf(const QVariant& value) {
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    if (ok && scheme == 1) {
        return Appearance::dark;
    }
    if (ok && scheme == 2) {
        return Appearance::light;
    }
    return std::nullopt;
}

}  // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent) : QObject(parent) {
    if (!bus.isConnected()) {
        return;
    }
    // Subscribed before the read is sent, so that a change made between the two is not missed.
    bus.connect(QLatin1String(service), QLatin1String(path), QLatin1String(interface),
                QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                                       QLatin1String(interface), QStringLiteral("Read"));
    read << kGroup << kKey;
    // Owned by this object, so a pending answer cannot reach it after its destruction.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isValid() && !heardChange_) {  // a change that came first is newer than this answer
            setPreference(appearanceOf(QVariant::fromValue(reply.value())));
        }
    });
}

void DesktopColorScheme::setPreference(std::optional<Appearance> preference) {
    if (preference == preference_) {
        return;
    }
    preference_ = preference;
    emit changed();
}

void DesktopColorScheme::onSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // The signal reports other settings too; its arguments are group, key and new value.
    if (args.size() == 3 && args.at(0).toString() == kGroup && args.at(1).toString() == kKey) {
        heardChange_ = true;
        setPreference(appearanceOf(args.at(2)));
    }
}

DesktopColorScheme& DesktopColorScheme::shared() {
    if (sharedScheme != nullptr) {
        return *sharedScheme;
    }
    // Not built while an installed instance is returned above, so such a run leaves the session
    // bus alone.
    static DesktopColorScheme scheme;
    return scheme;
}

void DesktopColorScheme::setShared(DesktopColorScheme* scheme) {
    sharedScheme = scheme;
}

}  // namespace orvik
