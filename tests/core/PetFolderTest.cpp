/*
 * Checks how a pet's files are found, read and written. Loading tries the user's own file under
 * .orvik/pets first and falls back to the bundled resource when the own file is missing, refused
 * or does not decode. Writing goes only to the own folder, with private permissions, and a failed
 * write leaves the old file as it was. Ids and names that could lead out of the folder are turned
 * down before a file is touched.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/PetFolder.h"
#include "support/FileSizeLimit.h"
#include "support/HostileFile.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

// A record that decodes only from text starting with "ok".
std::optional<QByteArray> decodeOk(const QByteArray& bytes) {
    return bytes.startsWith("ok") ? std::optional(bytes) : std::nullopt;
}

// Qt also reports the current user's rights in the 0x0700 bits, which the mask leaves out. What
// remains reads like a Unix mode: 0x6000 is read and write for the owner alone, and 0x7000 adds
// the search right a folder needs.
constexpr int kModeBits = 0x7077;  // owner, group, other

}  // namespace

TEST(PetFolder, OwnFileThatDecodesHidesTheResource) {
    test::TempHome home;
    const QString root = home.file("bundle");
    home.write("bundle/pets/p1/f.json", "ok resource");
    const PetFolder folder("p1");
    EXPECT_EQ(folder.load("f.json", decodeOk, root), "ok resource");

    home.write(".orvik/pets/p1/f.json", "broken");  // does not decode: the resource still shows
    EXPECT_EQ(folder.load("f.json", decodeOk, root), "ok resource");
    // readOwn does no decoding, so it returns the text that load has just passed over.
    EXPECT_EQ(folder.readOwn("f.json"), "broken");

    home.write(".orvik/pets/p1/f.json", "ok own");
    EXPECT_EQ(folder.load("f.json", decodeOk, root), "ok own");
    EXPECT_EQ(PetFolder("p2").load("f.json", decodeOk, root), std::nullopt);
    // The prefix goes between the root and "pets", and brings its own slash.
    EXPECT_EQ(folder.resourcePath("f.json", root, "x/"), root + "/x/pets/p1/f.json");
}

// A pet's files are the user's: a pipe, a link to an endless device or a huge file in the pet's folder (or
// among the resources) reads as missing, at once and without loading it, and the resource behind it shows.
TEST(PetFolder, RefusesPipesDevicesAndOversizedFiles) {
    test::TempHome home;
    const QString root = home.file("bundle");
    const PetFolder folder("p1");
    for (const test::Hostile kind : test::kHostileKinds) {
        const char* what = test::hostileName(kind);
        QFile::remove(root + "/pets/p1/manifest.json");  // the last round's pipe: a write would wait on it
        home.write("bundle/pets/p1/manifest.json", "ok resource");
        ASSERT_TRUE(test::makeHostile(kind, home.file(".orvik/pets/p1/manifest.json"),
                                      PetFolder::kMaxRecordBytes, "ok own"))
            << what;
        // Runs in a child process so that a blocked read shows as unfinished and memory growth can
        // be measured. The value 1 means that load passed over the hostile file and reached the
        // resource.
        const test::ChildRun own = test::runInChild(
            [&] { return folder.load("manifest.json", decodeOk, root) == "ok resource" ? 1 : 0; });
        EXPECT_TRUE(own.finished) << what << ": the read must not block";
        EXPECT_EQ(own.value, 1) << what;
        EXPECT_LT(own.grownBytes, test::kRefusalGrowth) << what;

        // Now the resource is hostile too and nothing stands behind it, so the read must give
        // none, reported as 0.
        ASSERT_TRUE(test::makeHostile(kind, root + "/pets/p1/manifest.json", PetFolder::kMaxRecordBytes,
                                      "ok resource"))
            << what;
        const test::ChildRun resource =
            test::runInChild([&] { return folder.readResource("manifest.json", root) ? 1 : 0; });
        EXPECT_TRUE(resource.finished) << what;
        EXPECT_EQ(resource.value, 0) << what;
    }
    home.write(".orvik/pets/p1/manifest.json", QByteArray(PetFolder::kMaxRecordBytes, 'o'));
    EXPECT_EQ(folder.readOwn("manifest.json")->size(), PetFolder::kMaxRecordBytes) << "the limit itself fits";
}

TEST(PetFolder, WritesPrivatelyAndAtomically) {
    test::TempHome home;
    const PetFolder folder("p1");
    // Nothing exists under the home yet, so this write also has to create the three folders whose
    // permissions are checked below.
    ASSERT_TRUE(folder.write("f.json", "first"));
    EXPECT_EQ(folder.readOwn("f.json"), "first");
    EXPECT_EQ(int(QFileInfo(*folder.filePath("f.json")).permissions()) & kModeBits, 0x6000);
    for (const QString& dir : {home.file(".orvik"), home.file(".orvik/pets"), *folder.path()}) {
        EXPECT_EQ(int(QFileInfo(dir).permissions()) & kModeBits, 0x7000) << dir.toStdString();
    }

    {
        // With files capped at 64 bytes the 4096-byte write must fail. The cap ends with this
        // block, before the old content is read back.
        test::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok());
        const Result<void> written = folder.write("f.json", QByteArray(4096, 'x'));
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().is(ErrorSource::file));
    }
    EXPECT_EQ(folder.readOwn("f.json"), "first");
    // Hidden files are listed as well, so a temporary file left behind by the failed write would
    // show here.
    EXPECT_EQ(QDir(*folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"f.json"});
}

TEST(PetFolder, AnUnsafeIdOrNameReadsAndWritesNothing) {
    test::TempHome home;
    // These files lie where a bad id would lead: an empty id or "." reaches pets/f.json in the
    // bundle, and ".." reaches .orvik/f.json. A missing check would therefore return "ok escaped"
    // instead of none.
    home.write("bundle/pets/f.json", "ok escaped");
    home.write(".orvik/f.json", "ok escaped");
    for (const QString& id : QStringList{"", ".", "..", "a/b", "a\\b", QString("a") + QChar(0) + "b"}) {
        const PetFolder folder(id);
        EXPECT_FALSE(folder.isSafe());
        EXPECT_EQ(folder.path(), std::nullopt);
        EXPECT_EQ(folder.load("f.json", decodeOk, home.file("bundle")), std::nullopt);
        EXPECT_FALSE(folder.write("f.json", "x"));
    }
    const PetFolder folder("p1");
    EXPECT_EQ(folder.readOwn("../f.json"), std::nullopt);
    EXPECT_FALSE(folder.write("../g.json", "x"));
    // A refused write must not even create the folders on the way to its file.
    EXPECT_FALSE(QFileInfo::exists(home.file(".orvik/pets")));
    EXPECT_FALSE(QFileInfo::exists(home.file(".orvik/g.json")));
}
