/*
 * Checks the on-disk bookkeeping of pet generation jobs against a temporary home and a hand-driven
 * clock. Tests plant files or checkpoints, call JobRecords, then read the result back both through
 * its loader and as raw JSON. A pet's folder holds its checkpoint, its own log and its frame sets,
 * while one shared history file collects log lines across pets. The checkpoint carries the stage
 * reached, and the frame sets found on disk can override what it claims. The later tests cover
 * finishing, failing, filling missing sets and finding a job to resume.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "jobs/JobRecords.h"
#include "support/FakeClock.h"
#include "support/FileSizeLimit.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

constexpr double kNow = 1767603600;  // the fake clock's start, 2026-01-05 09:00 UTC
// The five sets expected of a pet that has no pack of its own, as in these tests. They stand in
// alphabetical order because the records list sets that way and are compared with this list
// directly.
const QStringList kDefaultSets{"alert", "celebrate", "greet", "idle", "sleep"};

class JobRecordFiles : public ::testing::Test {
protected:
    QString petFile(const QString& id, const QString& name) const {
        return home.file(".orvik/pets/" + id + "/" + name);
    }
    // Writes past JobRecords, so a test can plant damaged or foreign files. The default content is
    // no real image, which works because these tests depend on file names and counts.
    void put(const QString& id, const QString& name, const QByteArray& bytes = "x") {
        home.write(".orvik/pets/" + id + "/" + name, bytes);
    }
    // A frame set counts as baked with eight PNG frames.
    void bake(const QString& id, const QStringList& sets) {
        for (const QString& set : sets) {
            for (int i = 0; i < 8; ++i) {
                put(id, QString("%1/%2.png").arg(set).arg(i));
            }
        }
    }
    // A missing file reads as an empty list, the same as a file without lines. A line that is not
    // valid JSON shows up as an empty object, so it still counts towards the size.
    QList<QJsonObject> lines(const QString& relative) const {
        QFile file(home.file(relative));
        QList<QJsonObject> out;
        if (!file.open(QIODevice::ReadOnly)) {
            return out;
        }
        const QByteArray all = file.readAll();
        // An unfinished last line would run together with the next appended record.
        EXPECT_TRUE(all.isEmpty() || all.endsWith('\n')) << relative.toStdString();
        // Splitting "a\nb\n" gives three pieces, the last one empty, hence the check below.
        for (const QByteArray& line : all.split('\n')) {
            if (!line.isEmpty()) {
                out << QJsonDocument::fromJson(line).object();
            }
        }
        return out;
    }
    QList<QJsonObject> history() const { return lines(".orvik/jobs/history.jsonl"); }
    QList<QJsonObject> petLog(const QString& id) const {
        return lines(".orvik/pets/" + id + "/job-log.jsonl");
    }
    // Raw JSON rather than the loader, so a test can tell a key that was left out from one with an
    // empty value. A missing file gives an empty object.
    QJsonObject checkpointFile(const QString& id) const {
        QFile file(petFile(id, "checkpoint.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }
    // The time 5 and the old error fields are easy to recognise afterwards: a test can see whether
    // a call replaced, dropped or kept them.
    static PetGenCheckpoint checkpoint(const QString& id, const QString& stage) {
        return PetGenCheckpoint{"0123456789abcdef01234567",
                                id,
                                "Mochi",
                                "lazy",
                                "pixel",
                                "calm",
                                "",
                                stage,
                                {},
                                5,
                                "old_code",
                                "old message",
                                "hash"};
    }

    test::TempHome home;
    test::FakeClock clock;
};

using JobBookkeeping = JobRecordFiles;

}  // namespace

TEST_F(JobRecordFiles, SaveStampsACopyAndCreatesTheFolder) {
    const PetGenCheckpoint c = checkpoint("custom-a", "start");
    ASSERT_FALSE(QDir(home.file(".orvik/pets/custom-a")).exists());
    JobRecords::save(c);
    EXPECT_EQ(c.updatedAt, 5);  // the caller's record is left alone

    const auto loaded = JobRecords::loadCheckpoint("custom-a");
    ASSERT_TRUE(loaded.has_value());
    PetGenCheckpoint expected = c;
    expected.updatedAt = kNow;
    EXPECT_EQ(*loaded, expected);
    // The mask 0x0077 covers Qt's group bits (0x0070) and other bits (0x0007), so zero means
    // neither may read, write or execute.
    EXPECT_EQ(QFile(petFile("custom-a", "checkpoint.json")).permissions() & 0x0077,
              0);  // nobody else reads it

    EXPECT_EQ(JobRecords::loadCheckpoint("custom-none"), std::nullopt);
    // This parses as JSON but lacks the other fields. Loading must give nothing rather than a
    // half-filled record.
    put("custom-b", "checkpoint.json", "{\"fingerprint\":\"x\"}");
    EXPECT_EQ(JobRecords::loadCheckpoint("custom-b"), std::nullopt);
}

TEST_F(JobRecordFiles, FailedSaveKeepsTheOldCheckpoint) {
    JobRecords::save(checkpoint("custom-a", "pack_done"));
    const auto before = JobRecords::loadCheckpoint("custom-a");
    ASSERT_TRUE(before.has_value());

    PetGenCheckpoint big = checkpoint("custom-a", "complete");
    // 64 Ki characters encode to at least 65536 bytes, well over the 16384 byte limit set below,
    // so the write cannot complete.
    big.character = QString(64 * 1024, QChar('c'));
    {
        // The limit lives in its own block so that it is lifted before the old checkpoint is read
        // back.
        test::FileSizeLimit limit(16 * 1024);
        ASSERT_TRUE(limit.ok());
        JobRecords::save(big);
    }
    EXPECT_EQ(JobRecords::loadCheckpoint("custom-a"), before);
}

TEST_F(JobRecordFiles, UnsafeIdsWriteNoPetFile) {
    // Joined to the pets folder, ".." would land in .orvik itself, "../escape" in .orvik/escape,
    // "a/b" one level too deep, and the empty id in the pets folder.
    for (const QString id : {"..", "../escape", "a/b", ""}) {
        JobRecords::save(checkpoint(id, "start"));
        EXPECT_EQ(JobRecords::loadCheckpoint(id), std::nullopt);
        JobRecords::appendLog(GenJobLogEntry{kNow, "start", {}, {}, {}, id, {}, {}});
    }
    EXPECT_FALSE(QFile::exists(home.file(".orvik/checkpoint.json")));
    EXPECT_FALSE(QFile::exists(home.file(".orvik/escape/checkpoint.json")));
    EXPECT_FALSE(QFile::exists(home.file(".orvik/job-log.jsonl")));
    EXPECT_EQ(history().size(), 4);  // their lines still reach the history
}

TEST_F(JobRecordFiles, LogLinesGoToThePetLogAndTheHistory) {
    // One entry has no pet id and the next has an empty one. Both belong in the history alone, so
    // not even the pets folder may appear.
    JobRecords::appendLog(GenJobLogEntry{kNow + 0.5, "fill_start", {}, {}, {}, {}, {}, {}});
    JobRecords::appendLog(GenJobLogEntry{kNow, "failed", {}, {}, {}, QString(""), {}, {}});
    EXPECT_FALSE(QDir(home.file(".orvik/pets")).exists());
    ASSERT_EQ(history().size(), 2);
    EXPECT_EQ(history()[0],
              (QJsonObject{{"at", kNow + 0.5}, {"stage", "fill_start"}}));  // absent keys left out

    const GenJobLogEntry first{kNow, "animate_partial", "partial",           "msg",
                               "fp", "custom-a",        QStringList{"idle"}, QStringList{}};
    JobRecords::appendLog(first);
    ASSERT_EQ(petLog("custom-a").size(), 1);  // the first line creates the file
    // The encoded entry has no line end of its own; appending adds it.
    const QByteArray firstLine = first.encode() + '\n';
    QFile log(petFile("custom-a", "job-log.jsonl"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), firstLine);
    log.close();
    // The text is compared, not the parsed object, because this fixes the key order and a
    // whole-second time written without a fraction or exponent.
    EXPECT_TRUE(firstLine.startsWith(R"({"at":1767603600,"stage":"animate_partial","code":"partial",)"));
    // An empty list is written as [], whereas an absent one leaves its key out, so "nothing
    // missing" stays distinct from "not known".
    EXPECT_EQ(petLog("custom-a")[0]["missingFrameSets"], QJsonArray());

    JobRecords::appendLog(GenJobLogEntry{kNow + 1, "complete", {}, {}, {}, "custom-a", {}, {}});
    const auto pet = petLog("custom-a");
    ASSERT_EQ(pet.size(), 2);
    EXPECT_EQ(pet[0], QJsonDocument::fromJson(first.encode()).object());
    EXPECT_EQ(pet[1]["stage"], "complete");
    // Two lines without a pet and two for custom-a: a pet's lines go to both files.
    EXPECT_EQ(history().size(), 4);
    EXPECT_EQ(QFile(petFile("custom-a", "job-log.jsonl")).permissions() & 0x0077, 0);
}

TEST_F(JobRecordFiles, ResumableAssets) {
    EXPECT_FALSE(JobRecords::hasResumableAssets("custom-none"));

    // A photo and a fresh checkpoint are merely the input of a job, with no result worth picking
    // up.
    put("custom-photo", "source.jpg");
    JobRecords::save(checkpoint("custom-photo", "start"));
    EXPECT_FALSE(JobRecords::hasResumableAssets("custom-photo"));

    // The content is deliberately unreadable: the manifest's presence is enough.
    put("custom-manifest", "manifest.json", "not json at all");
    EXPECT_TRUE(JobRecords::hasResumableAssets("custom-manifest"));
    put("custom-styled", "styled.png");
    EXPECT_TRUE(JobRecords::hasResumableAssets("custom-styled"));
    // "wave" is not among the default sets and there is no checkpoint, yet the baked frames count
    // as work.
    bake("custom-frames", {"wave"});
    EXPECT_TRUE(JobRecords::hasResumableAssets("custom-frames"));

    PetGenCheckpoint withSets = checkpoint("custom-sets", "animate_partial");
    // Here the folder holds nothing but the checkpoint, so its list of completed sets has to be
    // enough by itself.
    withSets.completedFrameSets = {"idle"};
    JobRecords::save(withSets);
    EXPECT_TRUE(JobRecords::hasResumableAssets("custom-sets"));
}

TEST_F(JobRecordFiles, AnimationSource) {
    struct Case {
        const char* name;
        QStringList files;
        std::optional<QString> expected;
    };
    // The order of preference is styled.png, then a source photo, then avatar.png. The extension
    // of the photo may be in either case, but the name "source" must match exactly, and a second
    // dot rules the file out.
    const Case cases[] = {
        {"styled first", {"source.png", "avatar.png", "styled.png"}, "styled.png"},
        {"extension in capitals", {"source.PNG", "avatar.png"}, "source.PNG"},
        {"webp", {"source.webp"}, "source.webp"},
        {"a phone's photo", {"source.heic", "avatar.png"}, "source.heic"},
        {"heif", {"source.HEIF", "avatar.png"}, "source.HEIF"},
        {"capital S is another name", {"Source.png", "avatar.png"}, "avatar.png"},
        {"gif is no photo", {"source.gif"}, std::nullopt},
        {"two extensions", {"source.old.png"}, std::nullopt},
        {"nothing", {"notes.txt"}, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh pet per row keeps the files of one case from satisfying the next.
        const QString id = QString("custom-%1").arg(++n);
        for (const QString& file : c.files) {
            put(id, file);
        }
        const auto found = JobRecords::animationSourcePath(id);
        if (c.expected) {
            EXPECT_EQ(found, petFile(id, *c.expected)) << c.name;
        } else {
            EXPECT_EQ(found, std::nullopt) << c.name;
        }
    }
    EXPECT_EQ(JobRecords::animationSourcePath("custom-missing"), std::nullopt);
    EXPECT_EQ(JobRecords::animationSourcePath("../1"), std::nullopt);
}

TEST_F(JobBookkeeping, OnlyCustomPetsWithWorkCanBeIncomplete) {
    // The built-in pet gets a styled picture too, so the id has to be what excludes it, not a lack
    // of work.
    put("builtin-cat", "styled.png");
    EXPECT_FALSE(JobRecords::isAnimationIncomplete("builtin-cat"));
    EXPECT_FALSE(JobRecords::isAnimationIncomplete("custom-empty"));
    put("custom-a", "styled.png");
    // A styled picture with none of the five default sets is unfinished work; baking the five
    // settles it.
    EXPECT_TRUE(JobRecords::isAnimationIncomplete("custom-a"));
    bake("custom-a", kDefaultSets);
    EXPECT_FALSE(JobRecords::isAnimationIncomplete("custom-a"));
}

TEST_F(JobBookkeeping, MarkFinished) {
    // Everything baked: complete, error fields gone.
    JobRecords::save(checkpoint("custom-done", "animate_partial"));
    // The sets on disk decide the outcome: the saved checkpoint lists no completed sets, yet the
    // finished one must list five.
    bake("custom-done", kDefaultSets);
    EXPECT_TRUE(JobRecords::markFinished("custom-done"));
    const QJsonObject done = checkpointFile("custom-done");
    EXPECT_EQ(done["stage"], "complete");
    EXPECT_FALSE(done.contains("lastErrorCode"));
    EXPECT_FALSE(done.contains("lastErrorMessage"));
    EXPECT_EQ(done["completedFrameSets"].toArray().size(), 5);
    ASSERT_EQ(petLog("custom-done").size(), 1);
    EXPECT_EQ(petLog("custom-done")[0],
              (QJsonObject{{"at", kNow},
                           {"stage", "complete"},
                           {"fingerprint", "0123456789abcdef01234567"},
                           {"personaId", "custom-done"},
                           {"completedFrameSets", QJsonArray::fromStringList(kDefaultSets)},
                           {"missingFrameSets", QJsonArray()}}));

    // Sets missing: partial, error fields kept.
    JobRecords::save(checkpoint("custom-part", "pack_done"));
    // Baked as idle, greet but recorded as greet, idle. With two of the five present, the other
    // three are logged as missing.
    bake("custom-part", {"idle", "greet"});
    EXPECT_FALSE(JobRecords::markFinished("custom-part"));
    const QJsonObject part = checkpointFile("custom-part");
    EXPECT_EQ(part["stage"], "animate_partial");
    // The old error stays with the partial record, while the log line carries its own code,
    // "partial".
    EXPECT_EQ(part["lastErrorCode"], "old_code");
    EXPECT_EQ(part["completedFrameSets"], QJsonArray({"greet", "idle"}));
    ASSERT_EQ(petLog("custom-part").size(), 1);
    EXPECT_EQ(petLog("custom-part")[0]["code"], "partial");
    EXPECT_EQ(petLog("custom-part")[0]["missingFrameSets"], QJsonArray({"alert", "celebrate", "sleep"}));

    // A custom pet from before checkpoints: a "legacy-" record, logged without a fingerprint.
    put("custom-old", "styled.png");
    bake("custom-old", {"idle"});
    EXPECT_FALSE(JobRecords::markFinished("custom-old"));
    const auto legacy = JobRecords::loadCheckpoint("custom-old");
    ASSERT_TRUE(legacy.has_value());
    EXPECT_EQ(*legacy,
              (PetGenCheckpoint{"legacy-custom-old", "custom-old", "", "", "", "", "", "animate_partial",
                                QStringList{"idle"}, kNow, std::nullopt, std::nullopt, std::nullopt}));
    ASSERT_EQ(petLog("custom-old").size(), 1);
    // The made-up "legacy-" fingerprint is stored in the checkpoint but kept out of the log, since
    // it identifies no request.
    EXPECT_FALSE(petLog("custom-old")[0].contains("fingerprint"));
    EXPECT_FALSE(petLog("custom-old")[0].contains("code"));

    // A built-in pet, or a custom one without work, and no checkpoint: nothing to finish, nothing written.
    const int before = history().size();
    for (const QString id : {"builtin-cat", "custom-empty"}) {
        EXPECT_TRUE(JobRecords::markFinished(id));
        EXPECT_FALSE(QDir(home.file(".orvik/pets/" + id)).exists());
    }
    EXPECT_EQ(history().size(), before);
}

TEST_F(JobBookkeeping, RecordFailureStages) {
    // The spaces around the code check that it is trimmed before it is stored. The Chinese text is
    // the message that ends up in the checkpoint.
    const GenFailure failure{GenFailureClass::network, " download_failed ", "网络异常", true, "tech"};
    struct Case {
        const char* before;
        QStringList baked;
        const char* after;
    };
    // A failure keeps a stage that a resume can build on and turns others, unknown ones included,
    // into "failed". A "complete" claim is checked against the disk: with one of five sets it
    // drops to animate_partial, with five of five it becomes failed.
    const Case cases[] = {
        {"complete", {"idle"}, "animate_partial"},
        {"complete", kDefaultSets, "failed"},
        {"animate_partial", {}, "animate_partial"},
        {"pack_done", {}, "pack_done"},
        {"restyle_done", {}, "restyle_done"},
        {"start", {}, "failed"},
        {"restyle_approved", {}, "restyle_approved"},  // an approved image is kept for the resume
        {"failed", {}, "failed"},
        {"someday", {}, "failed"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QString("custom-%1").arg(++n);
        JobRecords::save(checkpoint(id, c.before));
        bake(id, c.baked);
        // The fingerprint passed here goes to the log line; the checkpoint must keep the one it
        // already had.
        JobRecords::recordFailure(id, failure, QString("fp"));
        const auto after = JobRecords::loadCheckpoint(id);
        ASSERT_TRUE(after.has_value()) << c.before;
        EXPECT_EQ(after->stage, c.after) << c.before;
        EXPECT_EQ(after->lastErrorCode, "download_failed") << c.before;
        EXPECT_EQ(after->lastErrorMessage, "网络异常") << c.before;
        EXPECT_EQ(after->completedFrameSets, c.baked) << c.before;
        EXPECT_EQ(after->fingerprint, "0123456789abcdef01234567") << c.before;
        ASSERT_EQ(petLog(id).size(), 1);
        // The log names the event, a failure, even where the checkpoint holds on to an earlier
        // stage such as pack_done.
        EXPECT_EQ(petLog(id)[0]["stage"], "failed") << c.before;
        EXPECT_EQ(petLog(id)[0]["fingerprint"], "fp") << c.before;
    }
}

TEST_F(JobBookkeeping, PartialFailureLogsAnimatePartial) {
    JobRecords::save(checkpoint("custom-a", "start"));
    // With an empty code the failure class supplies one, here partial_animations. The log line
    // says animate_partial although the checkpoint moves from start to failed, because the two
    // stages are chosen separately.
    JobRecords::recordFailure("custom-a", GenFailure{GenFailureClass::partial, "", "还缺", true, ""},
                              std::nullopt);
    EXPECT_EQ(JobRecords::loadCheckpoint("custom-a")->stage, "failed");
    ASSERT_EQ(petLog("custom-a").size(), 1);
    EXPECT_EQ(petLog("custom-a")[0]["stage"], "animate_partial");
    EXPECT_EQ(petLog("custom-a")[0]["code"], "partial_animations");
    EXPECT_FALSE(petLog("custom-a")[0].contains("fingerprint"));

    // Without a checkpoint only the log line is written.
    JobRecords::recordFailure("custom-b", GenFailure{GenFailureClass::cancel, "", "取消", true, ""},
                              std::nullopt);
    EXPECT_FALSE(QFile::exists(petFile("custom-b", "checkpoint.json")));
    ASSERT_EQ(petLog("custom-b").size(), 1);
    EXPECT_EQ(petLog("custom-b")[0]["code"], "cancelled");
    // No folder exists for this pet, so the five default sets all count as missing.
    EXPECT_EQ(petLog("custom-b")[0]["missingFrameSets"], QJsonArray::fromStringList(kDefaultSets));
}

TEST_F(JobBookkeeping, CheckpointForFill) {
    PetGenCheckpoint unnamed = checkpoint("custom-a", "complete");
    unnamed.name = "";
    JobRecords::save(unnamed);
    bake("custom-a", {"idle"});
    // Moving the clock separates the two stamps: the returned record still says kNow, while the
    // file written by the same call says kNow + 10.
    clock.advance(std::chrono::seconds(10));
    const PetGenCheckpoint a = JobRecords::ensureCheckpointForFill("custom-a", "Given", "given character");
    PetGenCheckpoint expected = unnamed;
    expected.name = "Given";
    expected.stage = "animate_partial";
    expected.completedFrameSets = {"idle"};
    expected.updatedAt = kNow;  // as it was before this save
    EXPECT_EQ(a, expected);
    EXPECT_EQ(checkpointFile("custom-a")["updatedAt"], kNow + 10);
    EXPECT_EQ(checkpointFile("custom-a")["name"], "Given");

    JobRecords::save(checkpoint("custom-b", "failed"));
    // The given name and character fill gaps only. Both fields were set here, so Mochi and lazy
    // survive, as do the fingerprint and the old error.
    const PetGenCheckpoint b = JobRecords::ensureCheckpointForFill("custom-b", "Given", "given character");
    EXPECT_EQ(b.name, "Mochi");
    EXPECT_EQ(b.character, "lazy");
    EXPECT_EQ(b.fingerprint, "0123456789abcdef01234567");
    EXPECT_EQ(b.lastErrorCode, "old_code");

    // A checkpoint that cannot be read is treated like a missing one: a new record with a "fill-"
    // fingerprint is built from the arguments and replaces the damaged file.
    put("custom-c", "checkpoint.json", "damaged");
    const PetGenCheckpoint c = JobRecords::ensureCheckpointForFill("custom-c", "Neko", "curious");
    EXPECT_EQ(c, (PetGenCheckpoint{"fill-custom-c",
                                   "custom-c",
                                   "Neko",
                                   "curious",
                                   "",
                                   "",
                                   "",
                                   "animate_partial",
                                   {},
                                   kNow + 10,
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt}));
    EXPECT_EQ(JobRecords::loadCheckpoint("custom-c"), c);
}

TEST_F(JobRecordFiles, FindResumableLooksOnlyAtCustomPetsThatNameTheirFolder) {
    EXPECT_EQ(JobRecords::findResumable("0123456789abcdef01234567"), std::nullopt);  // no pets folder yet

    // It carries the wanted fingerprint, so the id without the custom- prefix is what must rule it
    // out.
    PetGenCheckpoint builtIn = checkpoint("orvik", "failed");
    builtIn.updatedAt = 99;
    JobRecords::save(builtIn);
    PetGenCheckpoint stray = checkpoint("custom-a", "failed");
    // Accepting this would resume custom-a from a folder that is not its own.
    put("custom-elsewhere", "checkpoint.json", stray.encode());  // a copy naming another pet
    // An unreadable checkpoint, or a folder without one, must be passed over without ending the
    // search.
    put("custom-broken", "checkpoint.json", "{");
    put("custom-empty", "styled.png");
    EXPECT_EQ(JobRecords::findResumable("0123456789abcdef01234567"), std::nullopt);

    // The stage restyle_done qualifies with no picture or frames on disk, unlike a checkpoint
    // still at start.
    JobRecords::save(checkpoint("custom-kept", "restyle_done"));
    const auto found = JobRecords::findResumable("0123456789abcdef01234567");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->personaId, "custom-kept");
    EXPECT_EQ(found->stage, "restyle_done");
    EXPECT_EQ(JobRecords::findResumable("another-fingerprint"), std::nullopt);
}

TEST_F(JobRecordFiles, FindResumableTakesANewestStartOnlyWithWorkOnDisk) {
    JobRecords::save(checkpoint("custom-older", "failed"));
    // The five seconds make custom-newer the later of two records with the same fingerprint.
    clock.advance(std::chrono::seconds(5));
    JobRecords::save(checkpoint("custom-newer", "start"));
    put("custom-newer", "source.png");
    // The newest pick holds nothing but the photo: no resume, even though an older one would qualify.
    EXPECT_EQ(JobRecords::findResumable("0123456789abcdef01234567"), std::nullopt);

    // The checkpoint still says start; the baked set alone turns the same pick into one that can
    // be resumed.
    bake("custom-newer", {"idle"});
    const auto found = JobRecords::findResumable("0123456789abcdef01234567");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->personaId, "custom-newer");
}
