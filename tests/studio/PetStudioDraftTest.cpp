/*
 * Checks how a pet draft is read from JSON, how it condenses to a single description, and which
 * words its enums turn into. Drafts are compared whole, so a value that lands in the wrong field
 * fails the test as surely as a missing one.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "studio/PetStudioDraft.h"
#include "studio/PetStudioMessage.h"
#include "studio/PetStudioPhase.h"

using namespace orvik;

// Surrounding spaces, tabs and newlines go, and a value that is not a string (number, array, null)
// leaves its field empty instead of being converted. Keys match by case, so "Name" cannot
// overwrite "name".
TEST(PetStudioDraft, TakesTheStringFieldsTrimmed) {
    const PetStudioDraft d = PetStudioDraft::fromJSONObject(QJsonObject{{"name", " 团子\n"},
                                                                        {"style", "水彩"},
                                                                        {"personality", 3},
                                                                        {"extra", QJsonArray{"x"}},
                                                                        {"tone", QJsonValue::Null},
                                                                        {"userTitle", "主人"},
                                                                        {"selfName", "小团"},
                                                                        {"relationship", "朋友"},
                                                                        {"proactivity", "高"},
                                                                        {"outfit", "雨衣"},
                                                                        {"actionWishes", "打滚"},
                                                                        {"character", "\t懒猫 "},
                                                                        {"Name", "ignored"}});
    // The values are positional and follow the struct's declaration order, so reordering its
    // fields breaks this line. The three empty ones are personality, extra and tone.
    const PetStudioDraft expected{"团子", "水彩", "",     "",   "懒猫", "",
                                  "主人", "小团", "朋友", "高", "雨衣", "打滚"};
    EXPECT_EQ(d, expected);
}

// The draft is built up step by step: character counts only while personality and extra give
// nothing, and once both are set they are trimmed and joined with a full-width comma.
TEST(PetStudioDraft, SoulIsPersonalityAndExtraElseTheCharacter) {
    PetStudioDraft d;
    d.character = "  懒猫\n";
    EXPECT_EQ(d.soul(), "懒猫");
    d.extra = " 爱睡觉 ";
    EXPECT_EQ(d.soul(), "爱睡觉");
    d.personality = "温柔";
    EXPECT_EQ(d.soul(), "温柔，爱睡觉");
    EXPECT_EQ(PetStudioDraft().soul(), "");
}

TEST(PetStudioDraft, RawValuesAreTheWireWords) {
    EXPECT_EQ(rawValue(PetStudioMessage::Role::system), "system");
    EXPECT_EQ(rawValue(PetStudioMessage::Role::user), "user");
    EXPECT_EQ(rawValue(PetStudioMessage::Role::assistant), "assistant");
    EXPECT_EQ(rawValue(PetStudioMode::create), "create");
    EXPECT_EQ(rawValue(PetStudioMode::edit), "edit");
    EXPECT_EQ(rawValue(PetStudioPhase::previewImage), "previewImage");
    EXPECT_EQ(rawValue(PetStudioPhase::needImage), "needImage");
    // Two messages with the same role and text still differ, so equality cannot be used to find a
    // message by its content.
    EXPECT_NE(PetStudioMessage::make(PetStudioMessage::Role::user, "a"),
              PetStudioMessage::make(PetStudioMessage::Role::user, "a"));
}
