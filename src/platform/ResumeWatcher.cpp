/*
 * Subscribes to logind's sleep signal once, at construction, and passes on only its waking half.
 */
#include "platform/ResumeWatcher.h"

namespace orvik {

ResumeWatcher::ResumeWatcher(QDBusConnection bus, QObject* parent) : QObject(parent) {
    // A bus that is not connected ends the test early, leaving the flag false.
    listening_ = bus.isConnected() &&
                 bus.connect(QLatin1String(service), QLatin1String(path), QLatin1String(interface),
                             QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
}

void ResumeWatcher::onPrepareForSleep(bool goingToSleep) {
    if (!goingToSleep) {
        emit resumed();
    }
}

}  // namespace orvik
