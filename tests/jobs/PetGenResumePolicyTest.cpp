/*
 * Runs a table of candidate lists through the choice of which earlier job a new request carries
 * on. A job qualifies by an equal fingerprint and by being unfinished, and a complete job still
 * counts as unfinished while the map lists missing sets for it. Among those left the latest stamp
 * wins.
 */
#include <gtest/gtest.h>

#include "jobs/PetGenResumePolicy.h"

using namespace orvik;

namespace {

PetGenCheckpoint candidate(const QString& fingerprint, const QString& id, const QString& stage, double at) {
    PetGenCheckpoint c;
    c.fingerprint = fingerprint;
    c.personaId = id;
    c.stage = stage;
    c.updatedAt = at;
    return c;
}

}  // namespace

TEST(PetGenResumePolicy, PicksTheNewestUnfinishedJobOfTheSameRequest) {
    // An empty list and no entry at all mean the same: nothing is missing. So custom-unlisted,
    // complete at stamp 9, is passed over for custom-b at stamp 1, while custom-gap stays eligible
    // through its one missing set.
    const QHash<QString, QStringList> missing{{"custom-done", {}}, {"custom-gap", {"sleep"}}};
    struct Case {
        const char* name;
        QList<PetGenCheckpoint> candidates;
        std::optional<QString> chosen;
    };
    const QList<Case> cases{
        {"no candidate of the fingerprint", {candidate("other", "custom-a", "failed", 9)}, std::nullopt},
        {"the fingerprint compares exactly", {candidate("FP", "custom-a", "failed", 9)}, std::nullopt},
        {"a finished job missing nothing is skipped",
         {candidate("fp", "custom-done", "complete", 9)},
         std::nullopt},
        {"a finished job still missing sets is eligible",
         {candidate("fp", "custom-gap", "complete", 9)},
         QString("custom-gap")},
        {"a persona without an entry misses nothing",
         {candidate("fp", "custom-unlisted", "complete", 9), candidate("fp", "custom-b", "start", 1)},
         QString("custom-b")},
        {"the newest wins",
         {candidate("fp", "custom-a", "failed", 1), candidate("fp", "custom-b", "pack_done", 3),
          candidate("fp", "custom-c", "restyle_done", 2)},
         QString("custom-b")},
        {"on equal stamps the first stays",
         {candidate("fp", "custom-a", "failed", 4), candidate("fp", "custom-b", "failed", 4)},
         QString("custom-a")},
    };
    for (const Case& c : cases) {
        const auto chosen = PetGenResumePolicy::pickResumable("fp", c.candidates, missing);
        // Both branches must be optionals, so that no choice compares equal to the nullopt rows.
        EXPECT_EQ(chosen ? std::optional<QString>(chosen->personaId) : std::nullopt, c.chosen) << c.name;
    }
}
