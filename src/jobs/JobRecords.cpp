/*
 * Keeps a pet's checkpoint and logs in step with the frame sets that are really on disk. The
 * functions that finish, fail or start a job load the checkpoint, replace its frame-set list with
 * what FrameSetInventory reports and save it again; finishing and failing also append a log line.
 * A new creation request goes through findResumable, which gathers the checkpoints of the custom
 * pets and leaves the choice to PetGenResumePolicy. No state is held between calls, so each one
 * reads the files anew.
 */
#include "jobs/JobRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/Diagnostics.h"
#include "core/PetFolder.h"
#include "jobs/PetGenResumePolicy.h"
#include "pet/PetPackStore.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/OrvikHome.h"

namespace orvik::JobRecords {

namespace {

const QString kCheckpointFile = QStringLiteral("checkpoint.json");
const QString kPetLogFile = QStringLiteral("job-log.jsonl");
const QString kStyledFile = QStringLiteral("styled.png");
const QString kAvatarFile = QStringLiteral("avatar.png");
const QString kManifestFile = QStringLiteral("manifest.json");

// A checkpoint is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 kMaxCheckpointBytes = 1 << 20;

constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Counts an entry of whatever kind, a directory too; a pet or name that yields no path counts as
// absent.
bool exists(const PetFolder& pet, const QString& name) {
    const auto path = pet.filePath(name);
    return path && QFileInfo::exists(*path);
}

// Stricter than exists(): the path goes to a caller that wants an image, so a directory named
// styled.png is passed over and the next choice gets its turn.
std::optional<QString> regularFile(const PetFolder& pet, const QString& name) {
    const auto path = pet.filePath(name);
    if (path && QFileInfo(*path).isFile()) {
        return path;
    }
    return std::nullopt;
}

// Adds one line to a log: appended to an existing file, or written whole and atomically as a new one.
// Failures are ignored; the log is for diagnosis only.
void appendLine(const QString& path, const QByteArray& line) {
    const QFileInfo info(path);
    if (!info.exists()) {
        (void)writeFileAtomic(path, line, kPrivateFile);
        return;
    }
    if (!info.isFile()) {
        return;  // a pipe or device in its place would block the job
    }
    QFile file(path);
    // Append matters here: WriteOnly alone would truncate the file and lose the earlier lines.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(line);
    }
}

}  // namespace

double nowSeconds() {
    // Converting before the division keeps the milliseconds: 1700000000123 becomes 1700000000.123,
    // where a whole-number division would drop the fraction.
    return double(Clock::shared().nowMs()) / 1000.0;
}

void save(const PetGenCheckpoint& checkpoint) {
    const PetFolder pet(checkpoint.personaId);
    PetGenCheckpoint stamped = checkpoint;
    // Replaces whatever updatedAt the caller set, so the stamp in the file is the time of saving,
    // not the time the record was built.
    stamped.updatedAt = nowSeconds();
    (void)pet.write(kCheckpointFile, stamped.encode());
}

std::optional<PetGenCheckpoint> loadCheckpoint(const QString& personaId) {
    const auto path = PetFolder(personaId).filePath(kCheckpointFile);
    const auto bytes = path ? readRegularFile(*path, kMaxCheckpointBytes) : std::nullopt;
    if (!bytes) {
        // Without a word, a job that passes over a huge checkpoint and starts anew looks like lost progress.
        if (const QFileInfo info(path.value_or(QString()));
            path && info.isFile() && info.size() > kMaxCheckpointBytes) {
            Diagnostics::line("GEN",
                              QStringLiteral("checkpoint of %1 not read: %2 bytes, over its 1 MiB limit; "
                                             "its job is not resumed")
                                  .arg(personaId)
                                  .arg(info.size()));
        }
        return std::nullopt;
    }
    // A file that does not decode counts as no checkpoint at all. ensureCheckpointForFill then
    // writes a new record in its place, and markFinished does so when the pet is incomplete.
    auto decoded = PetGenCheckpoint::decode(*bytes);
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(decoded).value();
}

void appendLog(const GenJobLogEntry& entry) {
    // encode() writes no line feed, so the one that ends the record is added here; both logs
    // receive the same bytes.
    const QByteArray line = entry.encode() + '\n';
    if (entry.personaId && !entry.personaId->isEmpty()) {
        const PetFolder pet(*entry.personaId);
        // Without a folder only the pet's own line is skipped; the history below still gets the
        // entry.
        if (const auto folder = pet.ensure()) {
            appendLine(*folder + QLatin1Char('/') + kPetLogFile, line);
        }
    }
    const QString jobs = OrvikHome::path(QStringLiteral("jobs"));
    if (ensurePrivateDir(OrvikHome::dir()) && ensurePrivateDir(jobs)) {
        appendLine(jobs + QStringLiteral("/history.jsonl"), line);
    }
}

bool hasResumableAssets(const QString& personaId) {
    const PetFolder pet(personaId);
    // The file checks come first, so a pack is loaded only when neither file exists.
    if (exists(pet, kStyledFile) || exists(pet, kManifestFile) || PetPackStore::load(personaId)) {
        return true;
    }
    // The stage plays no part: a checkpoint whose frame-set list is empty does not count as work
    // by itself.
    if (const auto checkpoint = loadCheckpoint(personaId);
        checkpoint && !checkpoint->completedFrameSets.isEmpty()) {
        return true;
    }
    return !FrameSetInventory::completedFrameSetsOnDisk(personaId).isEmpty();
}

std::optional<QString> animationSourcePath(const QString& personaId) {
    const PetFolder pet(personaId);
    if (auto styled = regularFile(pet, kStyledFile)) {
        return styled;
    }
    if (const auto folder = pet.path()) {
        static const QStringList kImageExtensions{"png", "jpg", "jpeg", "webp", "heic", "heif"};
        const QDir dir(*folder);
        // The folder is listed rather than probed name by name, so that the extension can match in
        // any case. The listing is unsorted: with both source.png and source.jpg present,
        // whichever comes first is taken.
        const auto entries = dir.entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QFileInfo& entry : entries) {
            // The base name runs to the last dot and is compared with case: source.PNG matches,
            // while Source.png and source.old.png do not.
            if (entry.isFile() && entry.completeBaseName() == QLatin1String("source") &&
                kImageExtensions.contains(entry.suffix().toLower())) {
                return entry.filePath();
            }
        }
    }
    return regularFile(pet, kAvatarFile);
}

bool isAnimationIncomplete(const QString& personaId) {
    // hasResumableAssets already counts a pack for the id.
    return personaId.startsWith(QLatin1String("custom-")) && hasResumableAssets(personaId) &&
           !FrameSetInventory::missingFrameSets(personaId).isEmpty();
}

bool markFinished(const QString& personaId) {
    const double t = nowSeconds();
    const QStringList onDisk = FrameSetInventory::completedFrameSetsOnDisk(personaId);
    if (auto checkpoint = loadCheckpoint(personaId)) {
        // The disk decides, not the earlier record: a frame set deleted since the last save drops
        // out of the list, and one baked without being recorded comes in.
        checkpoint->completedFrameSets = onDisk;
        const QStringList missing = FrameSetInventory::missingFrameSets(personaId);
        const bool done = missing.isEmpty();
        checkpoint->stage = done ? PetGenStage::complete : PetGenStage::animatePartial;
        // A partial result keeps the error fields, so the reason for the last failure stays in the
        // checkpoint until nothing is missing.
        if (done) {
            checkpoint->lastErrorCode.reset();
            checkpoint->lastErrorMessage.reset();
        }
        save(*checkpoint);
        appendLog(GenJobLogEntry{t, checkpoint->stage,
                                 done ? std::nullopt : std::optional<QString>(QStringLiteral("partial")),
                                 std::nullopt, checkpoint->fingerprint, personaId, onDisk, missing});
        return done;
    }
    // Without a checkpoint there is nothing to update, so a pet that is not custom, holds no work
    // or misses nothing is reported as finished and no record is written.
    if (!isAnimationIncomplete(personaId)) {
        return true;
    }
    PetGenCheckpoint legacy;
    // A request fingerprint consists of hexadecimal digits only, so one with this prefix can never
    // equal it. The name and the wishes stay empty, yet encode() still writes them as empty
    // strings, which decode() accepts.
    legacy.fingerprint = QStringLiteral("legacy-") + personaId;
    legacy.personaId = personaId;
    legacy.stage = PetGenStage::animatePartial;
    legacy.completedFrameSets = onDisk;
    legacy.updatedAt = t;
    save(legacy);
    appendLog(GenJobLogEntry{t, PetGenStage::animatePartial, std::nullopt, std::nullopt, std::nullopt,
                             personaId, onDisk, FrameSetInventory::missingFrameSets(personaId)});
    return false;
}

std::optional<PetGenCheckpoint> findResumable(const QString& fingerprint) {
    const QDir pets(OrvikHome::petsDir());
    if (!pets.exists()) {
        return std::nullopt;
    }
    QList<PetGenCheckpoint> candidates;
    QHash<QString, QStringList> missingByPersona;
    const QStringList names =
        pets.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& name : names) {
        // The name is tested before any file is read, so other pets cost nothing here.
        if (!name.startsWith(QLatin1String("custom-"))) {
            continue;
        }
        auto checkpoint = loadCheckpoint(name);
        // A checkpoint that names another pet is damaged or copied; following it would steer the job (and
        // its clean-up) to a folder it was not found in.
        if (!checkpoint || checkpoint->personaId != name) {
            continue;
        }
        candidates << std::move(*checkpoint);
        // Filled for exactly the pets that became candidates, under the same id the checkpoint
        // carries, so the policy can look up each one.
        missingByPersona.insert(name, FrameSetInventory::missingFrameSets(name));
    }
    auto choice = PetGenResumePolicy::pickResumable(fingerprint, candidates, missingByPersona);
    // A job can stop before its stage moves past "start" and still have left files behind, hence
    // the look at the folder. The policy is asked once: turning down its pick ends the search and
    // does not try the next candidate.
    if (choice && choice->stage == PetGenStage::start && !hasResumableAssets(choice->personaId)) {
        return std::nullopt;
    }
    return choice;
}

void recordFailure(const QString& personaId, const GenFailure& failure,
                   const std::optional<QString>& fingerprint) {
    const double t = nowSeconds();
    const QString code = failure.reportCode();
    const QStringList onDisk = FrameSetInventory::completedFrameSetsOnDisk(personaId);
    const QStringList missing = FrameSetInventory::missingFrameSets(personaId);
    if (auto checkpoint = loadCheckpoint(personaId)) {
        checkpoint->lastErrorCode = code;
        checkpoint->lastErrorMessage = failure.userMessage;
        // The stages that stand for finished work are kept, because overwriting them with "failed"
        // would lose how far the job got. "start" and "restyle_running" become "failed".
        // "complete" cannot stay after a failure: with two frame sets missing it goes back to
        // "animate_partial", with none missing it becomes "failed".
        const QString before = checkpoint->stage;
        if (before == PetGenStage::complete) {
            checkpoint->stage = missing.isEmpty() ? PetGenStage::failed : PetGenStage::animatePartial;
        } else if (before != PetGenStage::animatePartial && before != PetGenStage::packDone &&
                   before != PetGenStage::restyleDone && before != PetGenStage::restyleApproved) {
            checkpoint->stage = PetGenStage::failed;
        }
        checkpoint->completedFrameSets = onDisk;
        save(*checkpoint);
    }
    // The logged stage follows the class of the failure, not the checkpoint, so the two may
    // differ: a job that breaks at "pack_done" keeps that stage in its checkpoint while the log
    // line says "failed".
    const bool partial = failure.code == GenFailureClass::partial;
    appendLog(GenJobLogEntry{t, partial ? PetGenStage::animatePartial : PetGenStage::failed, code,
                             failure.userMessage, fingerprint, personaId, onDisk, missing});
}

PetGenCheckpoint ensureCheckpointForFill(const QString& personaId, const QString& name,
                                         const QString& character) {
    const auto existing = loadCheckpoint(personaId);
    PetGenCheckpoint checkpoint = existing.value_or(PetGenCheckpoint{});
    if (!existing) {
        // As with "legacy-", the prefix keeps this record from equalling the fingerprint of a
        // creation request.
        checkpoint.fingerprint = QStringLiteral("fill-") + personaId;
        checkpoint.personaId = personaId;
        checkpoint.updatedAt = nowSeconds();
    }
    // The arguments only fill gaps: a name or character already in the checkpoint wins over the
    // one passed in.
    if (checkpoint.name.isEmpty()) {
        checkpoint.name = name;
    }
    if (checkpoint.character.isEmpty()) {
        checkpoint.character = character;
    }
    // Set and saved before the fill does its work, even over "complete" or "failed", so a fill
    // that is cut short leaves a checkpoint that says frame sets are still to come. Error fields
    // of an earlier job are left as they were.
    checkpoint.stage = PetGenStage::animatePartial;
    checkpoint.completedFrameSets = FrameSetInventory::completedFrameSetsOnDisk(personaId);
    save(checkpoint);
    return checkpoint;
}

}  // namespace orvik::JobRecords
