/*
 * Checks where a pet's manifest is read from, which ids are refused and how a save replaces the
 * file. load prefers the user's pet folder and falls back to the resources when that holds no
 * manifest it can decode. save writes to the pet folder, and must leave either the old manifest or
 * the new one there, never a part of one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/PetFolder.h"
#include "pet/PetPackStore.h"
#include "platform/Files.h"
#include "platform/OrvikHome.h"
#include "support/FileSizeLimit.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

// The test binary carries a built-in pet "bundled-test" among its resources (tests/pet/resources).
constexpr const char* kBundled = "bundled-test";

// Two calls with the same name give equal packs, so a loaded pack can be compared with a second
// call.
PetPack namedPack(const QString& name) {
    PetPack p;
    p.displayName = name;
    p.actions << PetPack::Action{"idle", "idle", "idle", true, {"idle"}, QString("breathes"), {}};
    return p;
}

}  // namespace

TEST(PetPackStore, PetFolderBeforeResources) {
    test::TempHome home;
    const QString manifest = "/.orvik/pets/bundled-test/manifest.json";
    ASSERT_EQ(PetPackStore::load(kBundled)->displayName, "Bundled");  // nothing in the pet folder yet

    struct Case {
        const char* name;
        const char* userManifest;
        const char* expectedName;
    };
    // What counts is whether the text decodes: "{}" is an object and so a valid manifest with an
    // empty name, while the first two cases are not objects and leave the bundled one in force.
    const Case cases[] = {
        {"undecodable file falls back", "{not json", "Bundled"},
        {"top-level array falls back", "[1]", "Bundled"},
        {"empty object hides the resources", "{}", ""},
        {"full pack wins", R"({"displayName": "Mine"})", "Mine"},
    };
    for (const auto& c : cases) {
        home.write(manifest.mid(1), c.userManifest);
        const auto pack = PetPackStore::load(kBundled);
        ASSERT_TRUE(pack.has_value()) << c.name;
        EXPECT_EQ(pack->displayName, c.expectedName) << c.name;
    }
    EXPECT_FALSE(PetPackStore::load("custom-nothing").has_value());
    // Asks the resources directly, so the two bundled actions are found although the last case
    // left a user manifest in place.
    EXPECT_EQ(PetPackStore::loadBundle(PetFolder::resources(), kBundled)->actions.size(), 2);
    EXPECT_FALSE(PetPackStore::loadBundle(PetFolder::resources(), kBundled, "other/").has_value());
}

TEST(PetPackStore, UnsafeIdsCountAsAbsent) {
    test::TempHome home;
    // A real manifest lies where "../pets/evil" would lead if the id were simply joined to the
    // folder, so that load would succeed without the check on ids.
    home.write(".orvik/pets/evil/manifest.json", R"({"displayName": "outside"})");
    for (const char* id : {"", ".", "..", "../pets/evil", "a/b", "..\\x"}) {
        EXPECT_FALSE(PetPackStore::load(id).has_value()) << id;
        EXPECT_FALSE(PetPackStore::save(namedPack("x"), id)) << id;
    }
    // Where a save would have landed for ".." and for "" or ".".
    EXPECT_FALSE(QFile::exists(home.file(".orvik/manifest.json")));
    EXPECT_FALSE(QFile::exists(home.file(".orvik/pets/manifest.json")));
}

TEST(PetPackStore, SaveCreatesFolderAndReplaces) {
    test::TempHome home;
    ASSERT_TRUE(PetPackStore::save(namedPack("first"), "custom-a1"));
    ASSERT_TRUE(PetPackStore::save(namedPack("second"), "custom-a1"));
    EXPECT_EQ(PetPackStore::load("custom-a1"), namedPack("second"));
    const QString path = home.file(".orvik/pets/custom-a1/manifest.json");
    // Neither the group nor others may read the manifest.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    EXPECT_EQ(QDir(home.file(".orvik/pets/custom-a1")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"manifest.json"});  // no temporary file left behind
}

TEST(PetPackStore, ReplacementIsAtomic) {
    test::TempHome home;
    ASSERT_TRUE(PetPackStore::save(namedPack("old"), "custom-b2"));
    const QString path = *PetPackStore::manifestPath("custom-b2");
    const QByteArray oldBytes = *readFile(path);

    // A reader that opened the old manifest keeps reading all of it while the new one is put in place.
    QFile reader(path);
    // Opened before the save and read after it: had the file been rewritten in place, this reader
    // would see new bytes.
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    PetPack big = namedPack("new");
    big.personaPrompt = QString(64 * 1024, QLatin1Char('x'));
    ASSERT_TRUE(PetPackStore::save(big, "custom-b2"));
    EXPECT_EQ(reader.readAll(), oldBytes);
    EXPECT_EQ(PetPackStore::load("custom-b2"), big);

    // A write that fails half-way (file size limit) leaves the previous manifest whole.
    PetPack bigger = big;
    // Now 128 KiB of prompt against a limit of 4096 bytes, so the write cannot be completed.
    bigger.personaPrompt += QString(64 * 1024, QLatin1Char('y'));
    const QByteArray beforeFailure = *readFile(path);
    {
        test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(PetPackStore::save(bigger, "custom-b2"));
    }
    EXPECT_EQ(*readFile(path), beforeFailure);
}
