#include <gtest/gtest.h>

#include <QStringList>

#include "companion/MemoryStore.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

QByteArray fact(const QString& text) {
    return QStringLiteral(R"({"date":"2026-01-0%1","kind":"work","text":"%2"})").arg(1).arg(text).toUtf8();
}

const char* kReflection = R"({"date":"2026-01-02","q":"今天最顺的是什么","a":"修好了构建"})";

}  // namespace

TEST(MemoryStore, KeepsValidFactsInFileOrder) {
    test::TempHome home;
    EXPECT_TRUE(MemoryStore::all().isEmpty()) << "no file";

    home.write(".orvik/memory.jsonl", fact("一") + "\n\n" +  // empty lines skipped
                                          R"({"date":"d","text":"没有 kind"})" + "\n" +
                                          R"({"date":"d","kind":"k","text":7})" + "\n" + "not json\n" +
                                          R"(["an array"])" + "\n" + fact("二") + "\r\n" +
                                          R"({"date":"d","kind":"k","text":"三","extra":1})");
    QStringList texts;
    for (const MemoryFact& f : MemoryStore::all()) {
        texts << f.text;
    }
    EXPECT_EQ(texts, QStringList({"一", "二", "三"}));

    home.write(".orvik/memory.jsonl", "not json\n{\n");
    EXPECT_TRUE(MemoryStore::all().isEmpty());
    EXPECT_EQ(MemoryStore::personaProfile(), std::nullopt) << "only bad lines: as if absent";

    home.write(".orvik/memory.jsonl", fact("一") + "\n\xff\xfe\n");
    EXPECT_TRUE(MemoryStore::all().isEmpty()) << "not UTF-8: unreadable";
}

TEST(MemoryStore, NoteHoldsTheLastEightFactsThenTheReflections) {
    test::TempHome home;
    QByteArray facts;
    for (int i = 1; i <= 12; ++i) {
        facts += fact(QStringLiteral("事%1").arg(i)) + "\n";
    }
    home.write(".orvik/memory.jsonl", facts);

    QStringList lines{"你和主人一起经历过："};
    for (int i = 5; i <= 12; ++i) {
        lines << QStringLiteral("· 事%1").arg(i);
    }
    EXPECT_EQ(MemoryStore::personaProfile(), lines.join('\n'));

    home.write(".orvik/reflections.jsonl", kReflection);
    lines << "你对主人的了解（来自他的反思回答，请据此让你的语气和关心更贴合他）："
          << "· 今天最顺的是什么… 用户答：修好了构建";
    EXPECT_EQ(MemoryStore::personaProfile(), lines.join('\n'));

    home.write(".orvik/memory.jsonl", "");
    EXPECT_EQ(MemoryStore::personaProfile(),
              "你对主人的了解（来自他的反思回答，请据此让你的语气和关心更贴合他）：\n"
              "· 今天最顺的是什么… 用户答：修好了构建")
        << "reflections alone: no leading line feed";
}
