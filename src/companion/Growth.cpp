#include "companion/Growth.h"

#include "platform/UserDefaults.h"

namespace orvik::Growth {

namespace {
const QString kWipedKey = QStringLiteral("orvik.growth.wiped.v2");
const QString kXpKey = QStringLiteral("orvik.growth.xp");
const QString kStreakKey = QStringLiteral("orvik.growth.streak");
}  // namespace

const QList<int>& thresholds() {
    static const QList<int> values{0, 100, 300, 700, 1500};
    return values;
}

const QStringList& titles() {
    static const QStringList values{QStringLiteral("幼年期"), QStringLiteral("成长期"),
                                    QStringLiteral("成熟期"), QStringLiteral("智者期"),
                                    QStringLiteral("传奇期")};
    return values;
}

void migrateResetIfNeeded() {
    UserDefaults& defaults = UserDefaults::shared();
    if (defaults.boolean(kWipedKey) == true) {
        return;
    }
    defaults.remove(kXpKey);
    defaults.remove(kStreakKey);
    defaults.remove(QStringLiteral("orvik.growth.lastActiveDay"));
    defaults.set(kWipedKey, true);
}

GrowthState state(int /*dailyDone*/) {
    const UserDefaults& defaults = UserDefaults::shared();
    GrowthState s;
    s.xp = int(defaults.number(kXpKey).value_or(0));
    s.streak = int(defaults.number(kStreakKey).value_or(0));
    s.stage = s.xp < 100 ? 1 : s.xp < 300 ? 2 : s.xp < 700 ? 3 : s.xp < 1500 ? 4 : 5;
    s.title = titles().at(s.stage - 1);
    s.xpInStage = s.xp - thresholds().at(s.stage - 1);
    s.xpStageSpan = s.stage < 5 ? thresholds().at(s.stage) - thresholds().at(s.stage - 1) : 0;
    s.atMax = s.xp >= 1500;
    s.dailyDone = 0;
    s.dailyGoal = 3;
    return s;
}

}  // namespace orvik::Growth
