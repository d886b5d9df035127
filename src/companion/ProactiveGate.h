#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "core/SettingKeys.h"

namespace orvik {

// The single rate limiter and de-duplicator of the pet's unsolicited lines. It shows nothing itself: it
// answers whether a line may become a bubble and whether a notification may be posted, and remembers what it
// let through. A plain value owned by the store; never persisted.
struct ProactiveGate {
    struct Decision {
        bool bubble = false;
        bool notify = false;
        bool operator==(const Decision&) const = default;
    };
    struct Entry {
        QString text;
        QDateTime at;
        bool operator==(const Entry&) const = default;
    };

    double minInterval = SettingKeys::proactiveMinInterval.fallback;  // seconds between two bubbles
    double dedupWindow =
        SettingKeys::proactiveDedupWindow.fallback;  // seconds a shown line blocks the same text
    QDateTime lastBubbleAt = distantPast();
    QList<Entry> recent;  // oldest first

    // A gate with both limits read from the settings.
    static ProactiveGate fromSettings();
    // Reads both limits again (default when the stored value is not a number, then the floor, which also
    // wins over NaN); the history stays. Callers do this right before each decide so a changed setting counts
    // from the next line on.
    void reloadLimits();

    Decision decide(const QString& line, int priority, bool notify, const QDateTime& now);

    static QDateTime distantPast();
};

}  // namespace orvik
