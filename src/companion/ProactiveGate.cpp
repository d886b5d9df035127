/*
 * Judges each line by the time of the last bubble and the texts recently let through. Priority 2
 * and above passes both checks but is still recorded, so it holds back later, lesser lines.
 */
#include "companion/ProactiveGate.h"

#include <algorithm>

#include "core/SettingKeys.h"

namespace orvik {

QDateTime ProactiveGate::distantPast() {
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return past;
}

ProactiveGate ProactiveGate::fromSettings() {
    ProactiveGate gate;
    gate.reloadLimits();
    return gate;
}

void ProactiveGate::reloadLimits() {
    minInterval = SettingKeys::proactiveMinInterval.read();
    dedupWindow = SettingKeys::proactiveDedupWindow.read();
}

ProactiveGate::Decision ProactiveGate::decide(const QString& line, int priority, bool notify,
                                              const QDateTime& now) {
    const auto secondsSince = [&now](const QDateTime& then) { return double(then.msecsTo(now)) / 1000.0; };

    // Dropping expired entries first lets the duplicate test compare text alone. An entry exactly
    // dedupWindow old still blocks.
    recent.removeIf([&](const Entry& e) { return secondsSince(e.at) > dedupWindow; });
    const bool isDuplicate = !line.isEmpty() && std::any_of(recent.cbegin(), recent.cend(),
                                                            [&](const Entry& e) { return e.text == line; });
    const bool insideInterval = secondsSince(lastBubbleAt) < minInterval;
    // A notification asked for at priority 0 or below is dropped, and the line is judged as a
    // plain bubble.
    const bool wantsNotify = notify && priority > 0;

    const auto remember = [&] {
        if (!line.isEmpty()) {
            recent.append(Entry{line, now});
        }
    };

    if (!wantsNotify) {
        if (priority <= 1 && (insideInterval || isDuplicate)) {
            // A refused line is not remembered, so repeated attempts do not prolong its block.
            return {};
        }
    } else if (priority < 2) {
        if (isDuplicate) {
            return {};
        }
        if (insideInterval) {
            // The user still hears about it; the bubble waits its turn.
            remember();
            return Decision{false, true};
        }
    }
    lastBubbleAt = now;
    remember();
    return Decision{true, wantsNotify};
}

}  // namespace orvik
