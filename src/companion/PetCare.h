#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "core/CloudRecords.h"

namespace orvik {

// The durable side of the pet's needs: the needs at the last moment of care and its time, three interaction
// counters and the announced milestones, all in the user defaults. The current needs follow from these by the
// decay rule (keys: SettingKeys::care*). Main thread.
namespace PetCare {

// belly 80, energy 80, affinity 80, bond 0.
Needs newbornNeeds();

// Count one interaction and stamp the time of care with the shared clock's now.
void recordPet();
void recordFeed();
void recordChat();

void rememberNeeds(const Needs& needs, const QDateTime& at);

// The text of the milestone (total 1, 10, 30 or 100 interactions) that the current total reaches for the
// first time, marking it announced; none otherwise.
std::optional<QString> consumeMilestoneIfAny();

// First run: stamps the time of care and, without a stored snapshot, stores the newborn needs.
void ensureBorn(const QDateTime& now);

// The stored snapshot, or the newborn needs when it is absent or unreadable.
Needs lastCaredNeeds();
// Minutes since the last care, never negative (a very large number when there never was care).
double minutesSinceCare(const QDateTime& now);

// The needs now: after 3 minutes of grace energy, belly and affinity fall by 10, 6 and 3 a minute down to 10;
// the bond never decays.
Needs decayedNeeds(const QDateTime& now);

// The tasks-done count of today (SettingKeys::doneCount when doneDate is today's local date), else 0.
int doneToday(const QDateTime& now);

}  // namespace PetCare
}  // namespace orvik
