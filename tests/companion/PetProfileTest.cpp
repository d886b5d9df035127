/*
 * Checks how a pet's profile turns into prompt text, how it survives a trip through profile.json,
 * and how a patch is merged into it. The store tests run under a TempHome, which has to exist
 * before load or save is called because the profile path is resolved inside it. A file that cannot
 * be decoded gives a default profile, the same result as having no file.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "companion/PersonalizationBrain.h"
#include "companion/PetProfile.h"
#include "support/TempHome.h"

using namespace orvik;

TEST(PetProfile, Addendum) {
    EXPECT_TRUE(PetProfile{}.isEmpty());
    EXPECT_EQ(PetProfile{}.characterAddendum(), "");

    // Emptiness goes by presence, not content: a list holding one empty note counts as set, so the
    // heading and a bare bullet are still printed. The single space used as a tone below is kept
    // untrimmed in the same way.
    PetProfile oneEmptyNote;
    oneEmptyNote.extraNotes = {""};
    EXPECT_FALSE(oneEmptyNote.isEmpty());
    EXPECT_EQ(oneEmptyNote.characterAddendum(), "\n【用户亲自定下的个性化设定，务必严格遵守】\n· ");

    PetProfile space;
    space.tone = " ";
    EXPECT_FALSE(space.isEmpty());
    EXPECT_EQ(space.characterAddendum(), "\n【用户亲自定下的个性化设定，务必严格遵守】\n· 语气： 。");

    // Fixed field order whatever order the file had.
    const auto all = PetProfile::decode(
        R"({"extraNotes":["爱喝茶","少用感叹号"],"proactivity":"少打扰","relationship":"搭子","selfName":"小蓬",)"
        R"("userTitle":"老板","tone":"温柔"})");
    // The result is dereferenced next, so a failed decode has to end the test here.
    ASSERT_TRUE(all);
    EXPECT_EQ(all->characterAddendum(),
              "\n【用户亲自定下的个性化设定，务必严格遵守】\n"
              "· 语气：温柔。\n"
              "· 你称呼用户为「老板」。\n"
              "· 你自称「小蓬」。\n"
              "· 你和用户的关系：搭子。\n"
              "· 主动性：少打扰。\n"
              "· 爱喝茶\n"
              "· 少用感叹号");
}

TEST(PetProfileStore, LoadToleratesMissingKeysNotWrongTypes) {
    struct Case {
        const char* name;
        const char* json;  // nullptr: no file
        PetProfile expected;
    };
    PetProfile toneOnly;
    toneOnly.tone = "俏皮";
    // A missing or null key leaves its field at the default, but one value of the wrong type
    // discards the whole file: the valid tone beside a bad extraNotes is lost too.
    const Case cases[] = {
        {"no file", nullptr, PetProfile{}},
        {"only tone", R"({"tone":"俏皮"})", toneOnly},
        {"null keys", R"({"tone":"俏皮","selfName":null,"extraNotes":null})", toneOnly},
        {"notes as one string", R"({"tone":"俏皮","extraNotes":"x"})", PetProfile{}},
        {"note not a string", R"({"tone":"俏皮","extraNotes":["a",1]})", PetProfile{}},
        {"tone a number", R"({"tone":3})", PetProfile{}},
        {"array", R"(["tone"])", PetProfile{}},
        {"not json", "tone", PetProfile{}},
    };
    for (const Case& c : cases) {
        test::TempHome home;
        if (c.json)
            home.write(".orvik/pets/p/profile.json", c.json);
        EXPECT_EQ(PetProfileStore::load("p"), c.expected) << c.name;
    }
}

TEST(PetProfileStore, SaveRoundTripsAllSixKeys) {
    test::TempHome home;
    PetProfile p;
    p.userTitle = "主人";
    p.extraNotes = {"a"};
    ASSERT_TRUE(PetProfileStore::save(p, "custom-1"));
    EXPECT_EQ(PetProfileStore::load("custom-1"), p);
    EXPECT_EQ(p.toJson().keys().size(), 6);
    // 0x0077 covers Qt's group and other permission bits, so the saved file must be closed to
    // everyone but its owner.
    EXPECT_EQ(QFileInfo(home.file(".orvik/pets/custom-1/profile.json")).permissions() & 0x0077, 0);

    EXPECT_FALSE(PetProfileStore::save(p, "../x"));
    EXPECT_EQ(PetProfileStore::load("../custom-1/"), PetProfile{});
}

TEST(PetProfile, ApplyReplacesGivenFieldsAndAddsANoteOnce) {
    PetProfile profile;
    profile.tone = "温柔";
    profile.selfName = "小蓬";
    profile.extraNotes = {"爱喝茶"};

    PersonalizationBrain::Patch patch;
    patch.tone = "";  // cannot clear
    patch.userTitle = "老板";
    patch.addNote = "少用感叹号";
    patch.confirm = "好的老板";
    profile.apply(patch);
    // Applying the same patch twice must change nothing further: the note is already in the list,
    // so it is not appended again.
    profile.apply(patch);

    EXPECT_EQ(profile.tone, "温柔");
    EXPECT_EQ(profile.userTitle, "老板");
    EXPECT_EQ(profile.selfName, "小蓬");
    EXPECT_EQ(profile.extraNotes, QStringList({"爱喝茶", "少用感叹号"}));

    // Starts from a blank patch, so the fields set earlier are not sent again. The empty addNote
    // adds nothing, which keeps the list at two entries.
    patch = {};
    patch.relationship = "搭子";
    patch.proactivity = "话多";
    patch.addNote = "";
    profile.apply(patch);
    EXPECT_EQ(profile.relationship, "搭子");
    EXPECT_EQ(profile.proactivity, "话多");
    EXPECT_EQ(profile.extraNotes.size(), 2);
}
