/*
 * Keeps interaction counters and a snapshot of the needs with its time, and computes the present
 * needs from both on each call instead of storing them. Counting an interaction moves the time of
 * care but leaves the snapshot alone, so decay starts again from the old values until
 * rememberNeeds stores new ones. ensureBorn supplies the starting time that the decay is measured
 * from.
 */
#include "companion/PetCare.h"

#include <QJsonDocument>
#include <algorithm>

#include "core/SettingKeys.h"
#include "platform/Clock.h"
#include "platform/Json.h"

namespace orvik::PetCare {

namespace {

constexpr double kGraceMinutes = 3;
constexpr double kFloor = 10;
// Swift-style distant past (year 1), so "never cared" decays all the way to the floor.
constexpr double kDistantPastSeconds = -62135596800.0;

// An absent counter reads as 0, so the first bump writes 1; a stored fraction is cut off.
qint64 integer(const SettingKey<double>& key) {
    const auto v = key.stored();
    return v ? qint64(*v) : 0;
}

double seconds(const QDateTime& t) {
    return double(t.toMSecsSinceEpoch()) / 1000.0;
}

void bump(const SettingKey<double>& key) {
    key.write(double(integer(key) + 1));
    SettingKeys::careLastAt.write(seconds(Clock::shared().now()));
}

double lastAt() {
    return SettingKeys::careLastAt.read();
}

}  // namespace

Needs newbornNeeds() {
    return Needs{80, 80, 80, 0};
}

void recordPet() {
    bump(SettingKeys::carePetCount);
}
void recordFeed() {
    bump(SettingKeys::careFeedCount);
}
void recordChat() {
    bump(SettingKeys::careChatCount);
}

void rememberNeeds(const Needs& needs, const QDateTime& at) {
    SettingKeys::careNeedsAtCare.write(json::compact(needs.toJson()));
    SettingKeys::careLastAt.write(seconds(at));
}

std::optional<QString> consumeMilestoneIfAny() {
    const qint64 total = integer(SettingKeys::carePetCount) + integer(SettingKeys::careFeedCount) +
                         integer(SettingKeys::careChatCount);
    QString text;
    // The sum has to match exactly: 4 pets, 5 feeds and 1 chat give 10, but a total that went from
    // 9 to 11 between two calls has passed that milestone by.
    switch (total) {
        case 1:
            text = QStringLiteral("第一次互动");
            break;
        case 10:
            text = QStringLiteral("渐渐熟悉");
            break;
        case 30:
            text = QStringLiteral("成了伴宠");
            break;
        case 100:
            text = QStringLiteral("老搭档");
            break;
        default:
            return std::nullopt;
    }
    const SettingKey<bool> milestone = SettingKeys::careMilestone(total);
    // An absent flag is unequal to true, so only a stored true silences a repeated call at the
    // same total.
    if (milestone.stored() == true) {
        return std::nullopt;
    }
    milestone.write(true);
    return text;
}

void ensureBorn(const QDateTime& now) {
    if (lastAt() > 0) {
        return;
    }
    // Needs stored without a time keep their values; the stamp stops the next decay from counting
    // since year 1 and dropping them to the floor.
    if (SettingKeys::careNeedsAtCare.isSet()) {
        SettingKeys::careLastAt.write(seconds(now));
        return;
    }
    rememberNeeds(newbornNeeds(), now);
}

Needs lastCaredNeeds() {
    if (const auto bytes = SettingKeys::careNeedsAtCare.stored()) {
        if (const auto object = json::parseObject(*bytes)) {
            if (const auto needs = Needs::fromJson(*object)) {
                return *needs;
            }
        }
    }
    return newbornNeeds();
}

double minutesSinceCare(const QDateTime& now) {
    const double then = lastAt() > 0 ? lastAt() : kDistantPastSeconds;
    // A clock set back behind the last care gives 0 instead of a negative span.
    return std::max((seconds(now) - then) / 60.0, 0.0);
}

Needs decayedNeeds(const QDateTime& now) {
    Needs needs = lastCaredNeeds();
    const double minutes = minutesSinceCare(now);
    if (minutes > kGraceMinutes) {
        // Only the time beyond the grace counts: 5 minutes after newborn needs m is 2, giving
        // energy 60, belly 68 and affinity 74.
        const double m = minutes - kGraceMinutes;
        needs.energy = std::max(needs.energy - 10 * m, kFloor);
        needs.belly = std::max(needs.belly - 6 * m, kFloor);
        needs.affinity = std::max(needs.affinity - 3 * m, kFloor);
    }
    return needs;
}

int doneToday(const QDateTime& now) {
    const QString today = now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
    // An absent date differs from today too; an older day's count reads as 0 without being
    // cleared.
    if (SettingKeys::doneDate.stored() != today) {
        return 0;
    }
    return int(integer(SettingKeys::doneCount));
}

}  // namespace orvik::PetCare
