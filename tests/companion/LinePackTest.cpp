/*
 * Checks how a pack of lines is decoded and where the store looks for it. LinePackStore::load()
 * tries the pet's file under the home first and then the resource directory, and goes on to the
 * second when the first is absent or does not decode. generatedAt() does not count a pack found
 * only in the resources. The store tests create a TempHome before any call, so that the home they
 * read is their own.
 */
#include <gtest/gtest.h>

#include "companion/LinePack.h"
#include "platform/Files.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

// Has one key too many, which decoding accepts, and an empty petted list.
const char* kFull =
    R"({"done":["d"],"needsInput":["n"],"petted":[],"digest":[],"usage":[],"reflect":[],"rest":["r"],"x":1})";

}  // namespace

TEST(LinePack, StrictDecodingAndUsability) {
    const auto full = LinePack::decode(kFull);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->done, QStringList{"d"});
    EXPECT_EQ(full->bucket(LineBucket::rest), QStringList{"r"});
    EXPECT_TRUE(full->isUsable()) << "an empty petted list does not matter";
    // Equality holds although "x" was in the input, as the pack keeps only its seven lists.
    EXPECT_EQ(LinePack::decode(full->encode()), full);

    // In order: a key missing, null for a list, a number among the lines, a string for a list, an
    // array at the top, and text that is not JSON. One fault rejects the whole pack.
    for (const char* bad : {
             R"({"done":[],"needsInput":[],"petted":[],"digest":[],"usage":[],"reflect":[]})",
             R"({"done":[],"needsInput":[],"petted":[],"digest":[],"usage":[],"reflect":[],"rest":null})",
             R"({"done":[1],"needsInput":[],"petted":[],"digest":[],"usage":[],"reflect":[],"rest":[]})",
             R"({"done":"x","needsInput":[],"petted":[],"digest":[],"usage":[],"reflect":[],"rest":[]})",
             "[]",
             "not json",
         }) {
        EXPECT_EQ(LinePack::decode(bad), std::nullopt) << bad;
    }

    // Two filled lists are not enough here: digest and reflect do not count towards usability.
    LinePack onlyDigest;
    onlyDigest.digest = {"早"};
    onlyDigest.reflect = {"累吗"};
    EXPECT_FALSE(onlyDigest.isUsable());
}

TEST(LinePackStore, DiskFirstThenResources) {
    test::TempHome home;
    const QString bundle = home.file("bundle");
    ASSERT_TRUE(writeFileAtomic(
        bundle + "/pets/p/lines.json",
        R"({"done":["res"],"needsInput":[],"petted":[],"digest":[],"usage":[],"reflect":[],"rest":[]})"));

    const auto fromResources = LinePackStore::load("p", bundle);
    ASSERT_TRUE(fromResources) << "no file";
    EXPECT_EQ(fromResources->done, QStringList{"res"});
    EXPECT_EQ(LinePackStore::generatedAt("p"), std::nullopt);

    home.write(".orvik/pets/p/lines.json", R"({"done":["disk"]})");  // missing keys: ignored
    const auto pastABadFile = LinePackStore::load("p", bundle);
    ASSERT_TRUE(pastABadFile);
    EXPECT_EQ(pastABadFile->done, QStringList{"res"});

    home.write(".orvik/pets/p/lines.json", LinePack{}.encode());  // decodes, even with nothing in it
    // load() asks only whether the file decodes, not whether it is usable, so an empty pack hides
    // the one in the resources.
    EXPECT_EQ(LinePackStore::load("p", bundle), LinePack{});
    EXPECT_TRUE(LinePackStore::generatedAt("p"));

    // An unknown pet, the id ".." and a resource file that does not decode give no pack, rather
    // than an empty one.
    EXPECT_EQ(LinePackStore::load("nobody", bundle), std::nullopt);
    EXPECT_EQ(LinePackStore::load("..", bundle), std::nullopt);
    ASSERT_TRUE(writeFileAtomic(bundle + "/pets/broken/lines.json", "{"));
    EXPECT_EQ(LinePackStore::load("broken", bundle), std::nullopt);
}

TEST(LinePackStore, GeneratedAtIsTheFilesModificationTime) {
    test::TempHome home;
    const QString path = home.write(".orvik/pets/p/lines.json", kFull);
    constexpr qint64 kWeek = 7 * 86400;
    // However long the touch takes on a busy machine: a moment within it, a week back (to the second or
    // finer).
    const QDateTime before = QDateTime::currentDateTimeUtc();
    test::TempHome::touch(path, kWeek);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    const auto at = LinePackStore::generatedAt("p");
    ASSERT_TRUE(at);
    // The additional second is for a file time cut to whole seconds: a touch at 10.7 s may be
    // stored as 10 s, which is earlier than a `before` of 10.6 s. Cutting only lowers the time, so
    // the upper bound needs no such margin.
    EXPECT_GE(*at, before.addSecs(-kWeek - 1));
    EXPECT_LE(*at, after.addSecs(-kWeek));
}

TEST(LinePackStore, BuiltInPetsSpeakOffline) {
    test::TempHome home;
    for (const char* id : {"orvik", "anime"}) {
        // The home is empty and no directory is given, so the pack has to come from the built-in
        // resources. All seven lists must have lines, which is more than isUsable() asks.
        const auto pack = LinePackStore::load(QString::fromLatin1(id));
        ASSERT_TRUE(pack) << id;
        for (LineBucket bucket :
             {LineBucket::done, LineBucket::needsInput, LineBucket::petted, LineBucket::digest,
              LineBucket::usage, LineBucket::reflect, LineBucket::rest}) {
            EXPECT_FALSE(pack->bucket(bucket).isEmpty()) << id << " " << lineBucketText(bucket).toStdString();
        }
    }
}
