#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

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

    static constexpr double kDefaultMinInterval = 45;
    static constexpr double kMinIntervalFloor = 5;
    static constexpr double kDefaultDedupWindow = 180;
    static constexpr double kDedupWindowFloor = 30;
    static const QString kMinIntervalKey;  // "orvik.set.proactiveMinInterval"
    static const QString kDedupWindowKey;  // "orvik.set.proactiveDedupWindow"

    double minInterval = kDefaultMinInterval;  // seconds between two bubbles
    double dedupWindow = kDefaultDedupWindow;  // seconds a shown line blocks the same text
    QDateTime lastBubbleAt = distantPast();
    QList<Entry> recent;  // oldest first

    // A gate with both limits read from the settings.
    static ProactiveGate fromSettings();
    // Reads both limits again (default when the stored value is not a number, then the floor); the history
    // stays. Callers do this right before each decide so a changed setting counts from the next line on.
    void reloadLimits();
    // A limit from a stored value: the floor wins over anything smaller and over NaN.
    static double limit(double value, double floor);

    Decision decide(const QString& line, int priority, bool notify, const QDateTime& now);

    static QDateTime distantPast();
};

}  // namespace orvik
