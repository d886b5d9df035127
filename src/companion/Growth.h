#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orvik {

// The panel's growth snapshot. The experience model is retired: nothing writes experience any more, so the
// snapshot stays at stage 1 once the old keys are wiped.
struct GrowthState {
    int xp = 0;
    int stage = 1;  // 1...5
    QString title;
    int streak = 0;
    int dailyDone = 0;
    int dailyGoal = 3;
    int xpInStage = 0;
    int xpStageSpan = 0;
    bool atMax = false;
    bool operator==(const GrowthState&) const = default;
};

namespace Growth {

const QList<int>& thresholds();  // [0, 100, 300, 700, 1500]
const QStringList& titles();     // ["幼年期", "成长期", "成熟期", "智者期", "传奇期"]

// Removes the experience, streak and last active day of older builds (SettingKeys::growth*) once per user.
void migrateResetIfNeeded();
// The snapshot from the stored experience; `dailyDone` is not used.
GrowthState state(int dailyDone);

}  // namespace Growth
}  // namespace orvik
