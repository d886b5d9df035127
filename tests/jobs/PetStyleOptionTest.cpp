/*
 * Checks how a style option is read from JSON and shown to the user. Reading insists on a usable
 * name and prompt but is lenient with the other fields, which fall back to defaults. The score
 * ends up between 1 and 5 and drives the stars and text of the hint.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "jobs/PetStyleOption.h"

using namespace orvik;

namespace {

QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

}  // namespace

TEST(PetStyleOption, NeedsANameAndAPromptAndTrimsOnlyThose) {
    const auto option =
        PetStyleOption::fromJson(parse(R"({"name":" 水彩\n","prompt":"\twatercolor ","blurb":" 柔和 ",)"
                                       R"("mattingNote":" 边缘 ","mattingScore":2,"extra":1})"));
    ASSERT_TRUE(option);
    EXPECT_EQ(option->name, "水彩");
    EXPECT_EQ(option->prompt, "watercolor");
    EXPECT_EQ(option->blurb, " 柔和 ");
    EXPECT_EQ(option->mattingNote, " 边缘 ");
    EXPECT_EQ(option->mattingScore, 2);

    // A blurb of the wrong type and a null note become empty strings; they do not cost the whole
    // option.
    const auto bare =
        PetStyleOption::fromJson(parse(R"({"name":"a","prompt":"b","blurb":3,"mattingNote":null})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->blurb, "");
    EXPECT_EQ(bare->mattingNote, "");

    // In turn: no prompt, a name that is blank after trimming, a blank prompt, a name that is a
    // number, a prompt that is an array.
    for (const char* json :
         {R"({"name":"a"})", R"({"name":"  \n","prompt":"b"})", R"({"name":"a","prompt":" "})",
          R"({"name":1,"prompt":"b"})", R"({"name":"a","prompt":["b"]})"}) {
        EXPECT_FALSE(PetStyleOption::fromJson(parse(json))) << json;
    }
}

TEST(PetStyleOption, ScoreIsCutTowardZeroAndClampedToOneToFive) {
    // A score that is no number, or is absent, gives 3. For -0.5 the cut gives 0 and the clamp 1;
    // 1e300 fits no integer type, so it has to be clamped before any conversion.
    const struct {
        const char* score;  // the JSON value, or empty for no key
        int expected;
    } cases[] = {
        {"4.9", 4},    {"0", 1},    {"7", 5}, {"\"4\"", 3}, {"", 3},     {"1e300", 5},
        {"-1e300", 1}, {"-0.5", 1}, {"5", 5}, {"2.999", 2}, {"null", 3}, {"9223372036854775807", 5},
    };
    for (const auto& c : cases) {
        const QByteArray json = QByteArray(R"({"name":"a","prompt":"b")") +
                                (*c.score ? QByteArray(R"(,"mattingScore":)") + c.score : QByteArray()) + "}";
        const auto option = PetStyleOption::fromJson(QJsonDocument::fromJson(json).object());
        ASSERT_TRUE(option) << json.constData();
        EXPECT_EQ(option->mattingScore, c.expected) << json.constData();
    }
}

TEST(PetStyleOption, HintIdAndEquality) {
    // The score gives the filled stars, out of five. From 4 up the note is ignored; below that it
    // replaces the standard warning if it is not empty.
    const struct {
        int score;
        const char* note;
        const char* hint;
    } cases[] = {
        {5, "", "★★★★★ 贴桌面很干净"}, {4, "毛发细", "★★★★☆ 贴桌面很干净"}, {3, "", "★★★☆☆ 边缘可能留脏"},
        {2, "毛发细", "★★☆☆☆ 毛发细"}, {1, "", "★☆☆☆☆ 边缘可能留脏"},
    };
    for (const auto& c : cases) {
        const PetStyleOption option{"水彩", "", "watercolor", c.score, QString::fromUtf8(c.note)};
        EXPECT_EQ(option.mattingHint(), QString::fromUtf8(c.hint)) << c.score;
    }

    const PetStyleOption a{"水彩", "柔和", "watercolor", 4, ""};
    // The id joins name and prompt, so a changed blurb makes the options unequal yet keeps the id.
    EXPECT_EQ(a.id(), "水彩watercolor");
    PetStyleOption b = a;
    EXPECT_EQ(a, b);
    b.blurb = "不同";
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
}
