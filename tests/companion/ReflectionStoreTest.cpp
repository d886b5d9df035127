/*
 * Checks how reflections.jsonl, with one JSON object per line, becomes the persona note. The note
 * lists the last n reflections in file order, with each question cut to 20 characters; a missing
 * file or a count of zero or less gives no note.
 */
#include <gtest/gtest.h>

#include "companion/ReflectionStore.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

QByteArray reflection(const QString& q, const QString& a) {
    // Passing both values to one arg call fills the placeholders in a single pass. Nothing is
    // escaped, so quotes or backslashes in either value would break the JSON.
    return QStringLiteral(R"({"date":"2026-01-02","q":"%1","a":"%2"})").arg(q, a).toUtf8() + "\n";
}

}  // namespace

TEST(ReflectionStore, NoteShowsTheLastReflectionsWithQuestionsCutByCharacter) {
    test::TempHome home;
    EXPECT_EQ(ReflectionStore::personaNote(5), std::nullopt) << "no file";

    // 30 characters, the 20th an emoji of several code units that must stay whole.
    const QString longQuestion = QStringLiteral(
        "一二三四五六七八九十一二三四五六七八九👩‍💻一二三四五六七八九十");
    // Has no "a" key and is skipped, so the eight lines yield seven reflections.
    QByteArray file = R"({"date":"d","q":"缺了 a"})"
                      "\n";
    for (int i = 1; i <= 6; ++i) {
        file += reflection(QStringLiteral("问%1").arg(i), QStringLiteral("答%1").arg(i));
    }
    file += reflection(longQuestion, "嗯");
    home.write(".orvik/reflections.jsonl", file);

    EXPECT_EQ(ReflectionStore::all().size(), 7);
    EXPECT_EQ(ReflectionStore::personaNote(5),
              "你对主人的了解（来自他的反思回答，请据此让你的语气和关心更贴合他）：\n"
              "· 问3… 用户答：答3\n"
              "· 问4… 用户答：答4\n"
              "· 问5… 用户答：答5\n"
              "· 问6… 用户答：答6\n"
              "· 一二三四五六七八九十一二三四五六七八九👩‍💻… 用户答：嗯");
    EXPECT_EQ(ReflectionStore::personaNote(0), std::nullopt);
    EXPECT_EQ(ReflectionStore::personaNote(-1), std::nullopt);
    EXPECT_EQ(ReflectionStore::personaNote(50)->count("· "), 7);
}
