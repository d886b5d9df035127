#include "companion/PetCare.h"

#include <QJsonDocument>
#include <algorithm>

#include "platform/Clock.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"

namespace orvik::PetCare {

const QString kPetCountKey = QStringLiteral("orvik.care.petCount");
const QString kFeedCountKey = QStringLiteral("orvik.care.feedCount");
const QString kChatCountKey = QStringLiteral("orvik.care.chatCount");
const QString kLastAtKey = QStringLiteral("orvik.care.lastAt");
const QString kNeedsAtCareKey = QStringLiteral("orvik.care.needsAtCare");

namespace {

constexpr double kGraceMinutes = 3;
constexpr double kFloor = 10;
// Swift-style distant past (year 1), so "never cared" decays all the way to the floor.
constexpr double kDistantPastSeconds = -62135596800.0;

qint64 integer(const QString& key) {
    const auto v = UserDefaults::shared().number(key);
    return v ? qint64(*v) : 0;
}

double seconds(const QDateTime& t) {
    return double(t.toMSecsSinceEpoch()) / 1000.0;
}

void bump(const QString& key) {
    UserDefaults::shared().set(key, integer(key) + 1);
    UserDefaults::shared().set(kLastAtKey, seconds(Clock::shared().now()));
}

double lastAt() {
    return UserDefaults::shared().number(kLastAtKey).value_or(0);
}

}  // namespace

Needs newbornNeeds() {
    return Needs{80, 80, 80, 0};
}

void recordPet() {
    bump(kPetCountKey);
}
void recordFeed() {
    bump(kFeedCountKey);
}
void recordChat() {
    bump(kChatCountKey);
}

void rememberNeeds(const Needs& needs, const QDateTime& at) {
    UserDefaults::shared().setData(kNeedsAtCareKey, json::compact(needs.toJson()));
    UserDefaults::shared().set(kLastAtKey, seconds(at));
}

std::optional<QString> consumeMilestoneIfAny() {
    const qint64 total = integer(kPetCountKey) + integer(kFeedCountKey) + integer(kChatCountKey);
    QString text;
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
    const QString key = QStringLiteral("orvik.care.milestone.") + QString::number(total);
    if (UserDefaults::shared().boolean(key) == true) {
        return std::nullopt;
    }
    UserDefaults::shared().set(key, true);
    return text;
}

void ensureBorn(const QDateTime& now) {
    if (lastAt() > 0) {
        return;
    }
    if (UserDefaults::shared().contains(kNeedsAtCareKey)) {
        UserDefaults::shared().set(kLastAtKey, seconds(now));
        return;
    }
    rememberNeeds(newbornNeeds(), now);
}

Needs lastCaredNeeds() {
    if (const auto bytes = UserDefaults::shared().data(kNeedsAtCareKey)) {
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
    return std::max((seconds(now) - then) / 60.0, 0.0);
}

Needs decayedNeeds(const QDateTime& now) {
    Needs needs = lastCaredNeeds();
    const double minutes = minutesSinceCare(now);
    if (minutes > kGraceMinutes) {
        const double m = minutes - kGraceMinutes;
        needs.energy = std::max(needs.energy - 10 * m, kFloor);
        needs.belly = std::max(needs.belly - 6 * m, kFloor);
        needs.affinity = std::max(needs.affinity - 3 * m, kFloor);
    }
    return needs;
}

int doneToday(const QDateTime& now) {
    const QString today = now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
    if (UserDefaults::shared().string(QStringLiteral("orvik.done.date")) != today) {
        return 0;
    }
    return int(integer(QStringLiteral("orvik.done.count")));
}

}  // namespace orvik::PetCare
