#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStringList>

#include "companion/JsonLines.h"
#include "companion/MemoryStore.h"
#include "companion/ReflectionStore.h"
#include "support/StderrCapture.h"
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

// The files only grow: one past the part that is read still gives its newest entries, read from its end. The
// line that the start of that part cuts is left out even where its end reads as an entry of its own; a line
// that starts right there counts.
TEST(MemoryStore, ALongFileGivesItsNewestEntries) {
    const auto texts = [] {
        QStringList out;
        for (const MemoryFact& f : MemoryStore::all()) {
            out << f.text;
        }
        return out;
    };
    for (const bool cutInLine : {true, false}) {
        SCOPED_TRACE(cutInLine ? "cut inside a line" : "cut at a line start");
        test::TempHome home;
        QByteArray old;
        while (old.size() < (1 << 20)) {
            old += fact("旧") + "\n";
        }
        QByteArray recent;
        for (int i = 1; i <= 10; ++i) {
            recent += fact(QStringLiteral("新%1").arg(i)) + "\n";
        }
        // The part read starts with the end of a line whose whole is no entry ("x" and an entry), or with a
        // whole entry.
        const auto file = [&](const QByteArray& atCut, const QByteArray& newest) {
            const qint64 fill = JsonLines::kTailBytes - atCut.size() - 1 - newest.size();
            QByteArray padding;
            while (padding.size() + 1000 < fill) {
                padding += R"({"pad":")" + QByteArray(1000 - 11, 'f') + "\"}\n";
            }
            padding += QByteArray(fill - padding.size() - 1, ' ') + "\n";
            return old + (cutInLine ? "x" : "\n") + atCut + "\n" + padding + newest;
        };
        home.write(".orvik/memory.jsonl", file(fact("切"), recent));
        home.write(".orvik/reflections.jsonl",
                   file(R"({"date":"d","q":"切","a":"切"})", R"({"date":"d","q":"问","a":"答"})"
                                                             "\n"));
        ASSERT_GT(QFileInfo(home.file(".orvik/memory.jsonl")).size(), 5'000'000);

        QStringList expected;
        if (!cutInLine) {
            expected << "切";
        }
        for (int i = 1; i <= 10; ++i) {
            expected << QStringLiteral("新%1").arg(i);
        }
        EXPECT_EQ(texts(), expected);
        EXPECT_TRUE(MemoryStore::personaProfile()->contains("· 新10"));
        QStringList questions;
        for (const Reflection& r : ReflectionStore::all()) {
            questions << r.q;
        }
        EXPECT_EQ(questions, cutInLine ? QStringList({"问"}) : QStringList({"切", "问"}));
    }
}

// Another tool's runaway fact would otherwise go whole into every sync and chat request: a fact is cut to its
// first 500 characters (as a reader counts them), and one line says so, however many were cut.
TEST(MemoryStore, CutsALongFactToItsFirst500Characters) {
    const QString family = QStringLiteral("👨‍👩‍👧");  // one character of five code points
    const struct {
        const char* name;
        QString text;
        QString kept;
    } cases[] = {
        {"short", "写完了发布脚本", "写完了发布脚本"},
        {"exactly 500", QString(500, QChar(u'事')), QString(500, QChar(u'事'))},
        {"1.2 million letters", QString(1'200'000, 'a'), QString(500, 'a')},
        {"ideographs", QString(600, QChar(u'忆')), QString(500, QChar(u'忆'))},
        {"emoji sequences", family.repeated(600), family.repeated(500)},
    };
    for (const bool twoLong : {false, true}) {
        SCOPED_TRACE(twoLong ? "every case" : "only the short ones");
        test::TempHome home;
        QByteArray lines;
        QStringList expected;
        QStringList names;
        for (const auto& c : cases) {
            if (twoLong || c.text.size() <= 500) {
                lines += fact(c.text) + "\n";
                expected << c.kept;
                names << c.name;
            }
        }
        home.write(".orvik/memory.jsonl", lines);
        test::StderrCapture err;
        QStringList texts;
        for (const MemoryFact& f : MemoryStore::all()) {
            texts << f.text;
        }
        ASSERT_EQ(texts.size(), expected.size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            EXPECT_TRUE(texts[i] == expected[i])
                << names[i].toStdString() << ": " << texts[i].size() << " code units";
        }
        EXPECT_EQ(err.text().count("[MEMORY]"), twoLong ? 1 : 0) << err.text().left(300).toStdString();
    }
}

// One character may carry any number of combining marks: a fact, an answer or a question of one letter with
// 1.2 million of them is still cut, so the note that goes with every sync stays small.
TEST(MemoryStore, ACharacterOfAMillionMarksIsCutAsStoredToo) {
    const QString heavy = QLatin1Char('e') + QString(1'200'000, QChar(0x0301));
    const QString plain = QStringLiteral("写完了发布脚本");
    const struct {
        const char* name;
        QString fact;
        QString q;
        QString a;
    } rows[] = {
        {"fact", heavy, plain, plain},
        {"answer", plain, plain, heavy},
        {"question", plain, heavy, plain},
    };
    for (const auto& r : rows) {
        test::TempHome home;
        home.write(".orvik/memory.jsonl", fact(r.fact) + "\n");
        home.write(".orvik/reflections.jsonl",
                   QStringLiteral(R"({"date":"d","q":"%1","a":"%2"})").arg(r.q, r.a).toUtf8() + "\n");
        test::StderrCapture err;
        const std::optional<QString> note = MemoryStore::personaProfile();
        ASSERT_TRUE(note) << r.name;
        EXPECT_LT(note->size(), 20'000) << r.name;
        EXPECT_TRUE(note->contains(QStringLiteral("e\u0301\u0301"))) << r.name << ": its start is kept";
    }
}
