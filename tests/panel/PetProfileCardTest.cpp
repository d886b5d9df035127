/*
 * Checks the card that shows and edits a pet's profile. A test opens the form, types into it, then
 * saves, cancels or switches pets, and compares three places: the persona and profile in the
 * store, the stored copy under the pet's id, and the summary the card draws. Name and character
 * belong to the persona and can be edited for custom pets alone, while the profile texts can be
 * saved for built-in pets too.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>

#include "companion/Personas.h"
#include "panel/PetProfileCard.h"
#include "support/StoreFixture.h"
#include "ui/ClampedLabel.h"

using namespace orvik;
using Field = PetProfileCard::Field;

namespace {

const OrvikPersona kProfileMochi{"custom-mochi", "麻薯", 2, "软糯的团子", std::nullopt};

class PetProfileCardTest : public test::StoreFixture {
protected:
    PetProfileCardTest() { quietDesktop(); }

    // The card must be shown, because the tests ask isVisible() of its children, which is false as
    // long as a parent is hidden.
    std::unique_ptr<PetProfileCard> makeCard(PetStore& s) {
        auto card = std::make_unique<PetProfileCard>(s);
        card->resize(320, 600);
        card->show();
        return card;
    }

    // Opens the form and types into every field.
    static void fill(PetProfileCard& card, const QString& name, const QString& character,
                     const QString& tone) {
        // The same button opens and cancels the form, so a click while it is open would close it
        // and drop the typed texts.
        if (!card.editing()) {
            card.editButton()->click();
        }
        card.field(Field::name)->setText(name);
        card.characterField()->setPlainText(character);
        card.field(Field::tone)->setText(tone);
        // This text and the relationship below carry a blank or a line break on purpose, so that a
        // save shows whether it trims them.
        card.field(Field::userTitle)->setText(" 老板 ");
        card.field(Field::selfName)->setText("本团");
        card.field(Field::relationship)->setText("搭档\n");
        card.field(Field::proactivity)->setText("偶尔冒泡");
    }
};

}  // namespace

TEST(PetProfileCardRules, CustomByIdPrefixOrTier) {
    // The prefix is enough although tier 1 is a built-in one. The next case has no hyphen and
    // passes by tier 2; the last has neither and fails.
    EXPECT_TRUE(PetProfileCard::isCustom("custom-a", 1));
    EXPECT_TRUE(PetProfileCard::isCustom("custom", 2));
    EXPECT_FALSE(PetProfileCard::isCustom("orvik", 1));
    EXPECT_FALSE(PetProfileCard::isCustom("custom", 3));
}

TEST_F(PetProfileCardTest, ABuiltInPetKeepsNameAndCharacterTheFiveTextsAreSavedTrimmed) {
    PetStore& s = makeStore(nullptr);
    // A copy, not a reference, so that the comparison after the save is with the persona as it
    // was.
    const OrvikPersona before = s.companion().persona();
    ASSERT_EQ(before.id, "orvik");
    auto card = makeCard(s);
    fill(*card, "改名了", "新性格", "  毒舌一点\n");
    card->saveButton()->click();
    EXPECT_FALSE(card->editing());
    EXPECT_EQ(s.companion().persona(), before);
    const PetProfile& saved = s.companion().profile();
    EXPECT_EQ(saved.tone, "毒舌一点");
    EXPECT_EQ(saved.userTitle, "老板");
    EXPECT_EQ(saved.selfName, "本团");
    EXPECT_EQ(saved.relationship, "搭档");
    EXPECT_EQ(saved.proactivity, "偶尔冒泡");
    // Reads the profile back by pet id, which shows that the save reached the store on disk as
    // well as the companion's state.
    EXPECT_EQ(PetProfileStore::load("orvik"), saved);
    // The summary shows what was stored.
    EXPECT_EQ(card->summaryRows().first(), (QPair<QString, QString>{"语气", "毒舌一点"}));
}

TEST_F(PetProfileCardTest, ACustomPetsBlankNameIsKeptAClearedCharacterWithAnEmptyProfileShowsTheHint) {
    Personas::setCustoms({kProfileMochi});
    PetStore& s = makeStore(nullptr);
    s.setPersona(kProfileMochi);
    auto card = makeCard(s);
    fill(*card, " \t ", "", "");
    // The tone is already empty, but fill() has typed into these four, and a single text left over
    // would keep the profile from being empty.
    for (const Field f : {Field::userTitle, Field::selfName, Field::relationship, Field::proactivity}) {
        card->field(f)->clear();
    }
    card->save();
    EXPECT_EQ(s.companion().persona().name, "麻薯");
    // Blank input is treated in two ways: an empty name falls back to the old one, while an empty
    // character is accepted and stored.
    EXPECT_EQ(s.companion().persona().character, "");
    EXPECT_EQ(Personas::customs().first().character, "");
    EXPECT_TRUE(s.companion().profile().isEmpty());
    EXPECT_TRUE(card->hint()->isVisible());
    EXPECT_EQ(card->hint()->text(), PetProfileCard::kHint);

    fill(*card, " 糯米 ", " 爱撒娇 ", "");
    card->save();
    EXPECT_EQ(s.companion().persona().name, "糯米");
    EXPECT_EQ(s.companion().persona().character, "爱撒娇");
    EXPECT_FALSE(card->hint()->isVisible());
    EXPECT_EQ(card->summaryCharacter()->fullText(), "爱撒娇");
}

TEST_F(PetProfileCardTest, CancelWritesNothingAndTheNextEditReloads) {
    PetStore& s = makeStore(nullptr);
    auto card = makeCard(s);
    QSignalSpy profile(&s.companion(), &CompanionState::profileChanged);
    fill(*card, "x", "y", "z");
    // Cancels: the form is open, so this click closes it without saving.
    card->editButton()->click();
    EXPECT_EQ(card->editButton()->text(), "编辑");
    EXPECT_FALSE(card->editing());
    EXPECT_EQ(profile.count(), 0);
    // Passes when the pet has no path on disk and also when the path is there but no file was
    // written.
    EXPECT_FALSE(PetProfileStore::diskPath("orvik") && QFile::exists(*PetProfileStore::diskPath("orvik")));
    card->editButton()->click();
    EXPECT_EQ(card->editButton()->text(), "取消");
    EXPECT_EQ(card->field(Field::tone)->text(), "");
    EXPECT_EQ(card->field(Field::name)->text(), "小蓬");
}

TEST_F(PetProfileCardTest, APetSwitchClosesTheFormUnsaved) {
    Personas::setCustoms({kProfileMochi});
    PetStore& s = makeStore(nullptr);
    auto card = makeCard(s);
    fill(*card, "x", "y", "z");
    s.setPersona(kProfileMochi);
    EXPECT_FALSE(card->editing());
    // The typed texts were not carried over into the profile of the pet switched to.
    EXPECT_TRUE(s.companion().profile().isEmpty());
    EXPECT_EQ(card->field(Field::name)->text(), "麻薯");
    EXPECT_EQ(card->characterField()->toPlainText(), "软糯的团子");
    // A rename of the same pet is no switch: an open form stays.
    card->editButton()->click();
    // The id stays the same and just the name changes, which is how the card tells a rename from a
    // switch.
    s.renameCustomPersona("custom-mochi", "麻薯二号");
    EXPECT_TRUE(card->editing());
}

TEST_F(PetProfileCardTest, ANoteAddedMeanwhileSurvivesTheSave) {
    PetStore& s = makeStore(nullptr);
    auto card = makeCard(s);
    fill(*card, "小蓬", "", "温柔");
    // Plays the part of a chat that changes the profile while the form is open: one text the form
    // also holds and one note it does not.
    PetProfile byChat = s.companion().profile();
    byChat.tone = "毒舌";
    byChat.extraNotes << "喜欢被叫大佬";
    s.companion().setProfile(byChat);
    EXPECT_EQ(card->field(Field::tone)->text(), "温柔");  // the form is not reloaded meanwhile
    card->save();
    EXPECT_EQ(s.companion().profile().tone, "温柔");
    // Notes have no field in the form, so a save has to take them from the current profile; a copy
    // kept since the form opened would lose this one.
    EXPECT_EQ(s.companion().profile().extraNotes, QStringList{"喜欢被叫大佬"});
    EXPECT_EQ(card->summaryRows().last(), (QPair<QString, QString>{"其他", "喜欢被叫大佬"}));
}

TEST_F(PetProfileCardTest, SummaryRowsOnlyForTextsThereAndOneRowPerNote) {
    PetStore& s = makeStore(nullptr);
    PetProfile profile;
    profile.selfName = "本蓬";
    // An empty text gets no row, but an empty note does: with one text and two notes the summary
    // has three rows.
    profile.extraNotes = {"", "怕冷"};
    s.companion().setProfile(profile);
    auto card = makeCard(s);
    EXPECT_FALSE(card->hint()->isVisible());
    EXPECT_EQ(card->summaryRows(),
              (QList<QPair<QString, QString>>{{"自称", "本蓬"}, {"其他", ""}, {"其他", "怕冷"}}));
    EXPECT_EQ(card->summaryCharacter()->maxLines(), 4);
    EXPECT_FALSE(card->summaryCharacter()->fullText().isEmpty());

    QSignalSpy studio(card.get(), &PetProfileCard::studioEditRequested);
    EXPECT_EQ(card->studioButton()->toolTip(), "打开独立对话窗，用聊天改性格/称呼等");
    card->studioButton()->click();
    EXPECT_EQ(studio.count(), 1);
}
