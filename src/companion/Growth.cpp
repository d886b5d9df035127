/*
 * Turns the stored experience and streak into a growth snapshot, and wipes those stored values
 * once.
 */
#include "companion/Growth.h"

#include "core/SettingKeys.h"

namespace orvik::Growth {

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
    // The flag is written last, so a run cut short before that simply removes the keys again next
    // time.
    if (SettingKeys::growthWiped.stored() == true) {
        return;
    }
    SettingKeys::growthXp.remove();
    SettingKeys::growthStreak.remove();
    SettingKeys::growthLastActiveDay.remove();
    SettingKeys::growthWiped.write(true);
}

GrowthState state(int /*dailyDone*/) {
    GrowthState s;
    s.xp = int(SettingKeys::growthXp.read());
    s.streak = int(SettingKeys::growthStreak.read());
    // These limits repeat thresholds() and must change with it. For 450 xp the stage is 3, with
    // 450 - 300 = 150 xp in it out of a span of 700 - 300 = 400.
    s.stage = s.xp < 100 ? 1 : s.xp < 300 ? 2 : s.xp < 700 ? 3 : s.xp < 1500 ? 4 : 5;
    s.title = titles().at(s.stage - 1);
    s.xpInStage = s.xp - thresholds().at(s.stage - 1);
    // Stage 5 has no next threshold to look up, so its span is 0.
    s.xpStageSpan = s.stage < 5 ? thresholds().at(s.stage) - thresholds().at(s.stage - 1) : 0;
    s.atMax = s.xp >= 1500;
    s.dailyDone = 0;
    s.dailyGoal = 3;
    return s;
}

}  // namespace orvik::Growth
