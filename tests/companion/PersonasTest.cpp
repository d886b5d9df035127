/*
 * Exercises the list of pets a user can choose from: two built-in ones and the user's own, which
 * are kept in the settings and may have a folder under .orvik/pets. Committing a pet checks its
 * id, fills in a blank name, brings its picture into that folder, stores the record and selects
 * it; deleting undoes this and falls back to the default pet. Ids become folder names, so much of
 * the checking is about which ids and paths are refused and which files must survive. Every test
 * that touches settings or files first creates a TempHome, which the static Personas calls then
 * work on.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <functional>

#include "companion/Personas.h"
#include "core/SettingKeys.h"
#include "platform/Files.h"
#include "support/TempHome.h"
#include "voice/VoiceProfile.h"

using namespace orvik;

namespace {

// Gives a record that commits without touching a picture: no avatar path, and a name that is not
// blank. Tests change just the field they are about.
OrvikPersona custom(const QString& id, const QString& name = "阿团") {
    return OrvikPersona{id, name, 2, "一只团子", std::nullopt};
}

QStringList ids(const QList<OrvikPersona>& list) {
    QStringList out;
    for (const auto& p : list)
        out << p.id;
    return out;
}

}  // namespace

TEST(Personas, BuiltIns) {
    ASSERT_EQ(ids(Personas::presets()), (QStringList{"orvik", "anime"}));
    EXPECT_EQ(Personas::orvik().name, "小蓬");
    EXPECT_EQ(Personas::orvik().tier, 1);
    EXPECT_EQ(Personas::anime().tier, 3);
    EXPECT_EQ(Personas::orvik().character.count('\n'), 3);
    EXPECT_TRUE(Personas::orvik().character.startsWith("你是「小蓬」"));
    EXPECT_TRUE(Personas::anime().character.endsWith("一两句话，带点二次元台词感。"));
    EXPECT_EQ(Personas::anime().avatarPath, std::nullopt);
    // asDict() has no avatarPath key at all for a pet without a picture; the decoding test shows
    // that it drops the path even when one is set.
    EXPECT_EQ(
        Personas::orvik().asDict(),
        (QJsonObject{
            {"id", "orvik"}, {"name", "小蓬"}, {"tier", 1}, {"character", Personas::orvik().character}}));
}

// Every field but avatarPath is required. That one may be absent or null on reading, and toJson()
// leaves the key out when there is no picture.
TEST(OrvikPersona, StrictDecoding) {
    const auto withAvatar = OrvikPersona::fromJson(
        QJsonObject{{"id", "c"}, {"name", "n"}, {"tier", 2}, {"character", "x"}, {"avatarPath", "/a.png"}});
    ASSERT_TRUE(withAvatar);
    EXPECT_EQ(withAvatar->avatarPath, "/a.png");
    EXPECT_EQ(OrvikPersona::fromJson(withAvatar->toJson()), withAvatar);
    EXPECT_FALSE(custom("c").toJson().contains("avatarPath"));
    EXPECT_FALSE(withAvatar->asDict().contains("avatarPath"));

    EXPECT_TRUE(OrvikPersona::fromJson(QJsonObject{
        {"id", "c"}, {"name", "n"}, {"tier", 2}, {"character", "x"}, {"avatarPath", QJsonValue::Null}}));
    for (const char* missing : {"id", "name", "tier", "character"}) {
        QJsonObject o = custom("c").toJson();
        o.remove(missing);
        EXPECT_EQ(OrvikPersona::fromJson(o), std::nullopt) << missing;
    }
    // A tier of 2.5 is refused, not rounded to 2 or 3.
    QJsonObject fraction = custom("c").toJson();
    fraction["tier"] = 2.5;
    EXPECT_EQ(OrvikPersona::fromJson(fraction), std::nullopt);
}

TEST(Personas, LegacyMigrationAndUnreadableList) {
    test::TempHome home;
    const QByteArray legacy = QJsonDocument(custom("custom-old").toJson()).toJson();
    home.defaults().setData(SettingKeys::legacyCustomPersona.name, legacy);

    // Reading the list is what migrates it, so this call has to come before the check for the new
    // key.
    EXPECT_EQ(ids(Personas::customs()), QStringList{"custom-old"});
    ASSERT_TRUE(home.defaults().data(SettingKeys::customPersonas.name)) << "migrated under the new key";
    EXPECT_TRUE(home.defaults().contains(SettingKeys::legacyCustomPersona.name)) << "the legacy key stays";

    // After the user deleted every custom pet, "[]" decodes and the legacy pet does not come back.
    Personas::deleteCustom("custom-old");
    EXPECT_EQ(home.defaults().data(SettingKeys::customPersonas.name), "[]");
    EXPECT_TRUE(Personas::customs().isEmpty());

    // One bad record makes the list unreadable: it falls back to the legacy pet, and is not deleted until
    // then.
    home.defaults().setData(SettingKeys::customPersonas.name, R"([{"id":"a","name":"n","tier":2}])");
    EXPECT_EQ(ids(Personas::customs()), QStringList{"custom-old"});

    // From here on Personas works on this second home, so the legacy pet stored in the first one
    // no longer shows. A legacy record that cannot be parsed gives an empty list.
    test::TempHome empty;
    EXPECT_TRUE(Personas::customs().isEmpty());
    empty.defaults().setData(SettingKeys::legacyCustomPersona.name, "{broken");
    EXPECT_TRUE(Personas::customs().isEmpty());
}

TEST(Personas, SelectionFallsBackToDefaultPet) {
    test::TempHome home;
    EXPECT_EQ(Personas::selected().id, "orvik") << "nothing stored";
    home.defaults().set(SettingKeys::selectedPersona.name, "anime");
    EXPECT_EQ(Personas::selected(), Personas::anime());
    home.defaults().set(SettingKeys::selectedPersona.name, "custom-gone");
    EXPECT_EQ(Personas::selected().name, "小蓬");
    EXPECT_EQ(home.defaults().string(SettingKeys::selectedPersona.name), "custom-gone")
        << "the stored id is left alone";
}

TEST(Personas, FindLooksAmongTheBuiltInsThenTheUsersOwn) {
    test::TempHome home;
    const OrvikPersona mine{QStringLiteral("custom-1"), QStringLiteral("团子"), 2, QStringLiteral("软"), {}};
    // Stores the list directly, without the name, picture and selection steps of commitCustom().
    Personas::setCustoms({mine});
    EXPECT_EQ(Personas::find("anime"), Personas::anime());
    EXPECT_EQ(Personas::find("custom-1"), mine);
    EXPECT_EQ(Personas::find("custom-2"), std::nullopt);
    EXPECT_EQ(Personas::findCustom("custom-1"), mine);
    EXPECT_EQ(Personas::findCustom("anime"), std::nullopt) << "a built-in pet is not the user's own";
}

// Trimming only decides whether a name is blank. A blank one becomes the default name, while any
// other is stored with its spaces, as the second pet shows.
TEST(Personas, CommitNormalisesNameReplacesInPlaceAndSelects) {
    test::TempHome home;
    ASSERT_TRUE(Personas::commitCustom(custom("custom-a", " \n ")));
    ASSERT_TRUE(Personas::commitCustom(custom("custom-b", "  团子 ")));
    EXPECT_EQ(Personas::customs()[0].name, "我的宠物");
    EXPECT_EQ(Personas::customs()[1].name, "  团子 ");
    EXPECT_EQ(Personas::selected().id, "custom-b");

    // The id decides between adding and replacing: custom-a keeps its first place in the list and
    // becomes the selected pet again.
    OrvikPersona renamedA = custom("custom-a", "新名字");
    ASSERT_TRUE(Personas::commitCustom(renamedA));
    EXPECT_EQ(ids(Personas::customs()), (QStringList{"custom-a", "custom-b"}));
    EXPECT_EQ(Personas::customs()[0].name, "新名字");
    EXPECT_EQ(Personas::selected().id, "custom-a");

    // Built-in ids would shadow the real presets, and the others are no plain folder name. A
    // refused commit changes neither the list nor the selection, which is why both are checked
    // after the loop.
    for (const char* refused : {"orvik", "anime", "..", "a/b", ""}) {
        EXPECT_EQ(Personas::commitCustom(custom(QString::fromUtf8(refused))), std::nullopt) << refused;
    }
    EXPECT_EQ(Personas::customs().size(), 2);
    EXPECT_EQ(Personas::selected().id, "custom-a");
}

TEST(Personas, CommitCopiesAvatarAndCleansPendingOnly) {
    test::TempHome home;
    const QString pending = *Personas::savePendingImage("PNGDATA", "png", "avatar");
    EXPECT_TRUE(pending.contains("/ai.orviklabs.orvikbay/pending/avatar-"));
    OrvikPersona p = custom("custom-a");
    p.avatarPath = pending;
    // The returned record carries the new avatar path. The caller's own p still names the pending
    // file, which is gone after the commit.
    const auto stored = Personas::commitCustom(p);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->avatarPath, home.file(".orvik/pets/custom-a/avatar.png"));
    EXPECT_FALSE(QFile::exists(pending)) << "the pending copy is removed";
    EXPECT_EQ(Personas::customs()[0].avatarPath, stored->avatarPath);

    // Committing again with the destination itself keeps file and path.
    EXPECT_EQ(Personas::commitCustom(*stored)->avatarPath, stored->avatarPath);
    // Source and destination are the same file here, so a copy that first cleared its destination
    // would lose the picture.
    EXPECT_TRUE(QFile::exists(*stored->avatarPath));

    // A picture from elsewhere is copied (extension kept) and left where it was; a missing one keeps the
    // path.
    const QString elsewhere = home.write("Pictures/me.jpeg", "JPEG");
    p = custom("custom-b");
    p.avatarPath = elsewhere;
    EXPECT_EQ(Personas::commitCustom(p)->avatarPath, home.file(".orvik/pets/custom-b/avatar.jpeg"));
    EXPECT_TRUE(QFile::exists(elsewhere));
    p = custom("custom-c");
    p.avatarPath = home.file("missing.png");
    EXPECT_EQ(Personas::commitCustom(p)->avatarPath, home.file("missing.png"));
}

TEST(Personas, DeleteRenameAndDiscard) {
    test::TempHome home;
    Personas::commitCustom(custom("custom-a"));
    Personas::commitCustom(custom("custom-b"));
    ASSERT_TRUE(Personas::writeAvatarData("X", "custom-a"));
    // Gives the refused ids below something to destroy: this file has to outlive all of them.
    ASSERT_TRUE(
        Personas::writeAvatarData("X", "orvik"));  // a built-in's folder holds the user's own files too

    // Each commit selects its pet, so custom-b is the selected one and removing custom-a must
    // leave that alone.
    Personas::deleteCustom("custom-a");  // not the selected one
    EXPECT_EQ(Personas::selected().id, "custom-b");
    EXPECT_FALSE(QDir(home.file(".orvik/pets/custom-a")).exists());

    // Deleting the selected pet rewrites the stored id to the default, unlike an id that merely
    // matches no pet, which selected() leaves as it is.
    Personas::deleteCustom("custom-b");  // the selected one
    EXPECT_EQ(home.defaults().string(SettingKeys::selectedPersona.name), "orvik");
    EXPECT_EQ(Personas::selected(), Personas::orvik());
    EXPECT_TRUE(Personas::customs().isEmpty());

    // Joined to the pets folder, ".." and "pets/../.." lead to .orvik itself and the empty id to
    // the whole pets folder, so a recursive removal there would take every pet's files.
    for (const char* refused : {"orvik", "..", "", "pets/../.."}) {
        Personas::deleteCustom(QString::fromUtf8(refused));
        Personas::discardPending(QString::fromUtf8(refused));
    }
    EXPECT_TRUE(QFile::exists(home.file(".orvik/pets/orvik/avatar.png")));
    EXPECT_TRUE(QDir(home.file(".orvik")).exists());

    Personas::commitCustom(custom("custom-c"));
    // rename() stores the empty name as given, where a commit would have filled in the default.
    // Character text keeps its outer spaces as well, and renaming a built-in or unknown id does
    // nothing.
    Personas::rename("custom-c", "");
    Personas::updateCharacter("custom-c", " 新性格 ");
    Personas::rename("orvik", "改名");
    Personas::rename("custom-none", "x");
    ASSERT_EQ(Personas::customs().size(), 1);
    EXPECT_EQ(Personas::customs()[0].name, "");
    EXPECT_EQ(Personas::customs()[0].character, " 新性格 ");
    EXPECT_EQ(Personas::orvik().name, "小蓬");

    // Three folders for the three outcomes of discardPending(): custom-c is in the list and stays,
    // custom-abandoned is not and goes, and someone-else is not in the list either but lacks the
    // custom- prefix and stays.
    ASSERT_TRUE(Personas::writeAvatarData("X", "custom-c"));
    ASSERT_TRUE(Personas::writeAvatarData("X", "custom-abandoned"));
    ASSERT_TRUE(Personas::writeAvatarData("X", "someone-else"));
    Personas::discardPending("custom-c");
    Personas::discardPending("custom-abandoned");
    Personas::discardPending("someone-else");
    EXPECT_TRUE(QDir(home.file(".orvik/pets/custom-c")).exists()) << "a committed pet keeps its folder";
    EXPECT_FALSE(QDir(home.file(".orvik/pets/custom-abandoned")).exists());
    EXPECT_TRUE(QDir(home.file(".orvik/pets/someone-else")).exists()) << "not a pet a job made";
}

// A pet folder that is a symbolic link to somewhere else: deleting the pet removes the link only, and the
// folder it points to keeps every file.
TEST(Personas, DeletingAPetWhoseFolderIsALinkRemovesOnlyTheLink) {
    const struct {
        const char* name;
        std::function<void(const QString&)> remove;
        bool committed;
    } cases[] = {
        {"deleteCustom", [](const QString& id) { Personas::deleteCustom(id); }, true},
        {"discardPending", [](const QString& id) { Personas::discardPending(id); }, false},
    };
    for (const auto& c : cases) {
        test::TempHome home;
        const QString id = QStringLiteral("custom-linked");
        // deleteCustom() is tried on a pet in the list, but discardPending() spares committed
        // pets, so with an entry its case would never reach the removal.
        if (c.committed) {
            Personas::commitCustom(custom(id));
        }
        const QString theirs = home.write("projects/keep/notes.txt", "precious");
        // A nested file shows whether the removal went down through the link, not just whether it
        // emptied the top folder.
        home.write("projects/keep/deeper/more.txt", "also precious");
        // QFile::link() does not create missing parent folders.
        ASSERT_TRUE(QDir().mkpath(home.file(".orvik/pets")));
        const QString link = home.file(".orvik/pets/") + id;
        ASSERT_TRUE(QFile::link(home.file("projects/keep"), link));

        c.remove(id);
        // Asks about the link itself, because exists() follows a link and would report on the
        // folder it points to.
        EXPECT_FALSE(QFileInfo(link).isSymLink()) << c.name << ": the link goes";
        EXPECT_TRUE(QFile::exists(theirs)) << c.name;
        EXPECT_TRUE(QFile::exists(home.file("projects/keep/deeper/more.txt"))) << c.name;
        EXPECT_TRUE(Personas::customs().isEmpty()) << c.name;
    }
}

TEST(Personas, PendingImagesAndAvatarBytes) {
    test::TempHome home;
    // A blank extension becomes png. The file name is then "source-" (7 characters), an upper-case
    // UUID (36) and ".png" (4), 47 in all, which is why mid(7, 36) cuts out the UUID.
    const auto blank = Personas::savePendingImage("A", "  ", "source");
    ASSERT_TRUE(blank);
    const QString name = QFileInfo(*blank).fileName();
    EXPECT_TRUE(name.startsWith("source-")) << name.toStdString();
    EXPECT_TRUE(name.endsWith(".png"));
    EXPECT_EQ(name.size(), QString("source-").size() + 36 + 4);
    EXPECT_EQ(name.mid(7, 36), name.mid(7, 36).toUpper());
    EXPECT_EQ(QFile(*blank).size(), 1);

    // Extension and prefix both become part of the file name, so a path separator in either is
    // refused.
    EXPECT_FALSE(Personas::savePendingImage("A", "png/../../x", "source"));
    EXPECT_FALSE(Personas::savePendingImage("A", "png", "a/b"));

    const auto avatar = Personas::writeAvatarData("BYTES", "custom-z");
    ASSERT_TRUE(avatar);
    EXPECT_EQ(*avatar, home.file(".orvik/pets/custom-z/avatar.png"));
    // Qt keeps its permission flags in hex digits, and 0x0077 covers group and others. A file that
    // only its owner can read and write has 0x6600, which leaves 0 under this mask.
    EXPECT_EQ(QFileInfo(*avatar).permissions() & 0x0077, 0);
    EXPECT_FALSE(Personas::writeAvatarData("BYTES", "../z"));

    // cleanupPending() deletes only inside the pending folder, so a picture the user chose from
    // elsewhere is left in place.
    const QString outside = home.write("keep.png", "K");
    Personas::cleanupPending(outside);
    EXPECT_TRUE(QFile::exists(outside));
}

TEST(Personas, TheSourceCopyIsWrittenWholeOrNotAtAll) {
    test::TempHome home;
    const QString kept = home.write(".orvik/pets/custom-s/source.png", "EARLIER");
    // A source that cannot be copied (a folder here) leaves the earlier copy as it was.
    QDir().mkpath(home.file("photos/folder.png"));
    // The third argument is the file name without its extension, which comes from the source:
    // photos/cat.png ends up as source.png.
    EXPECT_FALSE(Personas::persistFile(home.file("photos/folder.png"), "custom-s", "source"));
    EXPECT_EQ(*readFile(kept), "EARLIER");
    // A copy replaces it, private to the user; the bytes a caller read already are written as they are.
    const QString photo = home.write("photos/cat.png", "PHOTO");
    EXPECT_EQ(Personas::persistFile(photo, "custom-s", "source").value_or(""), kept);
    EXPECT_EQ(*readFile(kept), "PHOTO");
    EXPECT_EQ(QFileInfo(kept).permissions() & 0x0077, 0);
    // The photo on disk still says PHOTO, so finding READ proves that the given bytes were used
    // and the file was not read again.
    EXPECT_EQ(Personas::persistFile(photo, "custom-s", "source", QByteArray("READ")).value_or(""), kept);
    EXPECT_EQ(*readFile(kept), "READ");
}

// The handler has run by the time commitCustom() returns and gets the record after its name was
// filled in, so custom-a arrives with the default name. custom-b has a voice file that decodes and
// is not asked about; the "[]" of custom-c is valid JSON but no profile, so it counts as missing.
TEST(Personas, VoicePickAskedOnlyWithoutReadableVoiceFile) {
    test::TempHome home;
    QStringList asked;
    const Personas::VoicePickHandler pick = [&](const OrvikPersona& p) { asked << p.id + ":" + p.name; };
    Personas::commitCustom(custom("custom-a", ""), pick);
    home.write(".orvik/pets/custom-b/voice.json", VoiceProfile{}.encode());
    Personas::commitCustom(custom("custom-b"), pick);
    home.write(".orvik/pets/custom-c/voice.json", "[]");
    Personas::commitCustom(custom("custom-c"), pick);
    EXPECT_EQ(asked, (QStringList{"custom-a:我的宠物", "custom-c:阿团"}));
    Personas::commitCustom(custom("custom-d"));  // no handler given: nothing happens
}
