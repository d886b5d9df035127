#pragma once

#include <QString>
#include <optional>

#include "jobs/GenFailure.h"
#include "jobs/GenJobLogEntry.h"
#include "jobs/PetGenCheckpoint.h"
#include "pet/FrameSetInventory.h"

namespace orvik {

// The job records of a pet folder: checkpoint.json, job-log.jsonl beside it and the shared
// ~/.orvik/jobs/history.jsonl, with the bookkeeping of finished, failed and fill jobs. The frame-set queries
// come from the pet layer. Bookkeeping never fails: a record that cannot be written is skipped, one that
// cannot be read counts as absent. Persona ids reach paths only through PetFolder, so an unsafe id writes no
// pet file.
namespace JobRecords {

// Now as the job records stamp it: seconds since 1970, on the shared clock.
double nowSeconds();
// Writes the checkpoint into its pet's folder (created when missing), stamped with the current time; the
// caller's record keeps its own stamp. The old file survives a failed write.
void save(const PetGenCheckpoint& checkpoint);
// None when the pet has no checkpoint or it does not decode.
std::optional<PetGenCheckpoint> loadCheckpoint(const QString& personaId);
// One line in the pet's log (when the entry names a pet), then one in the history.
void appendLog(const GenJobLogEntry& entry);

// Whether the pet folder holds work of an earlier job: a styled image, a manifest (even an unusable one), a
// pack for the id, a checkpoint with frame sets or frame sets on disk.
bool hasResumableAssets(const QString& personaId);
// The image a fill job animates from: styled.png, else the copied photo
// (source.<png|jpg|jpeg|webp|heic|heif>, extension in any case), else avatar.png; none when there is none of
// them.
std::optional<QString> animationSourcePath(const QString& personaId);

// A custom pet ("custom-…") with work on disk that still misses frame sets.
bool isAnimationIncomplete(const QString& personaId);
// Brings the checkpoint up to date after a job: "complete" when nothing is missing (error fields cleared),
// else "animate_partial". A custom pet without a checkpoint that is incomplete gets a "legacy-" record.
// True when every expected frame set is baked or there is nothing to finish.
bool markFinished(const QString& personaId);
// The checkpoint a new creation request with this fingerprint continues: of the custom pets ("custom-…")
// whose checkpoint names their own folder, PetGenResumePolicy's pick; a pick still at "start" only when its
// folder already holds work. None when the pets folder cannot be listed.
std::optional<PetGenCheckpoint> findResumable(const QString& fingerprint);

// Records a classified failure in the checkpoint (when there is one) and always in the logs.
void recordFailure(const QString& personaId, const GenFailure& failure,
                   const std::optional<QString>& fingerprint);
// The checkpoint a fill job continues with, at "animate_partial"; a "fill-" record when the pet has none. The
// returned record keeps the stamp it had before it was saved.
PetGenCheckpoint ensureCheckpointForFill(const QString& personaId, const QString& name,
                                         const QString& character);

}  // namespace JobRecords
}  // namespace orvik
