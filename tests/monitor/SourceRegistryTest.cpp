/*
 * Checks the table of known agents and the way their logs become token events. SourceRegistry
 * describes the agents and detects them under a home folder, SourceUsageDispatch chooses a reader
 * for one of them, and GenericUsageReader extracts the tokens from loosely structured JSON. The
 * tests write logs into a temporary home and usually set their modification times, because the
 * generic reader selects files by age and reads the newest first. Windows are given in hours, 168
 * being a week.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "monitor/GenericUsageReader.h"
#include "monitor/SourceRegistry.h"
#include "monitor/SourceUsageDispatch.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

// Keeps the order of the rows, so comparing the result checks the order as well as the membership.
QStringList ids(const QList<SourceAdapter>& rows) {
    QStringList out;
    for (const SourceAdapter& row : rows) {
        out << row.id;
    }
    return out;
}

// Summing lets a test check a total without depending on how it is spread over events.
qint64 billableOf(const TokenEvents& events) {
    qint64 sum = 0;
    for (const TokenEvent& e : events) {
        sum += e.billable;
    }
    return sum;
}

class SourceFixture : public ::testing::Test {
protected:
    // A file below home modified a minute ago (or `secondsAgo`).
    QString file(const QString& relative, const QByteArray& text, qint64 secondsAgo = 60) {
        const QString path = home.write(relative, text);
        test::TempHome::touch(path, secondsAgo);
        return path;
    }
    // The (billable, cache read) pair one file of the generic reader yields; (0, 0) for no event.
    std::pair<qint64, qint64> generic(const QByteArray& text, const QString& name = "s.jsonl") {
        // The reader takes in the whole folder, so files from an earlier call must go or they
        // would add events of their own. The file written below stays behind after the call.
        QDir(home.file(".gemini")).removeRecursively();
        file(".gemini/tmp/" + name, text);
        const TokenEvents events = GenericUsageReader::events(".gemini", home.path(), 168, "gemini");
        // This has to be EXPECT: the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_LE(events.size(), 1);
        return events.isEmpty() ? std::pair<qint64, qint64>{0, 0}
                                : std::pair<qint64, qint64>{events[0].billable, events[0].cacheRead};
    }

    test::TempHome home;
};

}  // namespace

TEST(SourceRegistryTable, EightAgentsInOrderAndTwoPrimary) {
    EXPECT_EQ(ids(SourceRegistry::all()),
              QStringList({"claude", "codex", "gemini", "qwen", "iflow", "opencode", "cursor", "copilot"}));
    // Detection is limited to these two, as the next test shows with a Gemini folder.
    EXPECT_EQ(ids(SourceRegistry::primary()), QStringList({"claude", "codex"}));
    EXPECT_EQ(SourceRegistry::primaryIDs(), QSet<QString>({"claude", "codex"}));
    const auto copilot = SourceRegistry::adapter("copilot");
    ASSERT_TRUE(copilot);
    EXPECT_EQ(copilot->name, "GitHub Copilot");
    EXPECT_EQ(copilot->eventCapability, SourceEventCapability::none);
    EXPECT_FALSE(copilot->contributesUsage);
    EXPECT_EQ(SourceRegistry::adapter("opencode")->probeRelative, ".local/share/opencode");
    EXPECT_EQ(SourceRegistry::adapter("nope"), std::nullopt);
    // Rows are the same agent when their ids match.
    EXPECT_EQ((SourceAdapter{"claude", "x", "y", SourceEventCapability::none, false}),
              SourceRegistry::all()[0]);
}

TEST_F(SourceFixture, DetectedKeepsTableOrderAndCountsFilesToo) {
    EXPECT_TRUE(SourceRegistry::detected(home.path()).isEmpty());
    // A plain file at the probed path is enough to count as present.
    home.write(".codex/sessions", "not a folder");
    QDir().mkpath(home.file(".gemini"));  // not primary: never detected
    EXPECT_EQ(ids(SourceRegistry::detected(home.path())), QStringList({"codex"}));
    QDir().mkpath(home.file("elsewhere/projects"));
    QDir().mkpath(home.file(".claude"));
    // A symbolic link to a folder counts too. Claude turns up after Codex here but is listed
    // before it, so the order comes from the table.
    ASSERT_TRUE(QFile::link(home.file("elsewhere/projects"), home.file(".claude/projects")));
    EXPECT_EQ(ids(SourceRegistry::detected(home.path())), QStringList({"claude", "codex"}));
}

TEST_F(SourceFixture, DispatchPicksTheReaderPerAgent) {
    const QByteArray line = R"({"usage":{"input_tokens":10,"output_tokens":5}})"
                            "\n";
    file(".cursor/chats/a.jsonl", line);
    file(".config/opencode/log.jsonl", line + line);
    file(".copilot/log.jsonl", line);
    file(".claude/projects/p/s.jsonl", line);  // not an assistant line: the dedicated reader ignores it

    // The lookup is dereferenced unchecked, so pass only ids that are in the table.
    auto eventsOf = [&](const char* id) {
        return SourceUsageDispatch::events(*SourceRegistry::adapter(QString::fromLatin1(id)), home.path(),
                                           168);
    };
    const TokenEvents cursor = eventsOf("cursor");
    ASSERT_EQ(cursor.size(), 1);
    EXPECT_EQ(cursor[0].billable, 15);
    // Tokens read this way are counted but not marked burnable.
    EXPECT_FALSE(cursor[0].burnable);
    EXPECT_EQ(billableOf(eventsOf("opencode")), 30);  // the second of the three folders
    // The Copilot log holds the same usable line, yet nothing is read, in keeping with its event
    // capability of none.
    EXPECT_TRUE(eventsOf("copilot").isEmpty());
    EXPECT_TRUE(eventsOf("claude").isEmpty());
    EXPECT_TRUE(eventsOf("qwen").isEmpty());
    // The folder has a readable Cursor log, but an unknown id gets no reader: the choice goes by
    // id, not by path.
    EXPECT_TRUE(SourceUsageDispatch::events({"other", "Other", ".cursor", SourceEventCapability::hooks, true},
                                            home.path(), 168)
                    .isEmpty());
}

TEST_F(SourceFixture, GenericReaderExtractsTokensByTheFirstRuleThatApplies) {
    // Within a usage block the input, output and cache creation spellings are all added up,
    // 1+2+3+4+5+6 = 21 in the second case, and cache reads are kept apart. A plain total is used
    // as it stands there, but total_token_usage has its cached part taken off: 100 - 30 = 70, and
    // never below 0 when 130 are cached. A zero total_token_usage lets the flat keys have their
    // turn, unlike a zero usage block.
    const struct {
        const char* text;
        // Billable tokens first, then cache reads, summed over the lines of the text. Whole-number
        // strings count and fractions are cut, so "12" and 3.9 give 15. Strings with a space, a
        // fraction or a minus sign, booleans, arrays and numbers too large give 0.
        std::pair<qint64, qint64> tokens;
    } cases[] = {
        {R"({"usage":{"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":7}})", {15, 7}},
        {R"({"usage":{"prompt_tokens":1,"inputTokens":2,"completion_tokens":3,"outputTokens":4,)"
         R"("cache_creation_tokens":5,"cache_creation_input_tokens":6,"cached_input_tokens":8}})",
         {21, 8}},
        {R"({"usage":{"total_tokens":9,"cached_input_tokens":4}})", {9, 4}},
        // A usage block without tokens ends the search even though flat keys follow.
        {R"({"usage":{"total_tokens":0},"input_tokens":50})", {0, 0}},
        {R"({"message":{"usage":{"output_tokens":3}},"input_tokens":50})", {3, 0}},
        {R"({"payload":{"usage":{"input_tokens":4}}})", {4, 0}},
        {R"({"payload":{"info":{"total_token_usage":{"total_tokens":100,"cached_input_tokens":30}}}})",
         {70, 30}},
        {R"({"payload":{"info":{"total_token_usage":{"total_tokens":100,"cached_input_tokens":130}}}})"
         "\n"
         R"({"usage":{"input_tokens":1}})",
         {1, 130}},
        {R"({"payload":{"info":{"total_token_usage":{"total_tokens":0}}},"totalTokens":6})", {6, 0}},
        {R"({"prompt_tokens":"12","completion_tokens":3.9})", {15, 0}},
        {R"({"input_tokens":" 12","output_tokens":"1.5","total_tokens":"-2","totalTokens":true})", {0, 0}},
        {R"({"input_tokens":1e30,"output_tokens":"99999999999999999999","total_tokens":[1]})", {0, 0}},
        {R"({"a":1})", {0, 0}},  // valid, but shorter than 9 characters
        {R"({"b":"é"})"
         "\n"
         R"({"c":"éé"})",
         {0, 0}},
    };
    for (const auto& c : cases) {
        // The text is streamed out because the loop would otherwise not show which case failed.
        EXPECT_EQ(generic(QByteArray(c.text) + "\n"), c.tokens) << c.text;
    }
    // The short-line rule counts characters, not bytes: {"a":"é"} has 9.
    EXPECT_EQ(generic(R"({"é":"é","total_tokens":2})"
                      "\n"
                      R"({"x":"éé"})"),
              std::make_pair(qint64(2), qint64(0)));
}

TEST_F(SourceFixture, GenericReaderFilesJsonArraysLinesAndPricing) {
    // One item is worth 15 billable and 7 cached tokens, so three give 45 and 21, and two give 30
    // and 14.
    const QByteArray item = R"({"usage":{"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":7}})";
    EXPECT_EQ(generic("[" + item + "," + item + "," + item + "]", "chat.json"),
              std::make_pair(qint64(45), qint64(21)));
    // An array holding anything but objects, or a single object, is read as lines instead.
    EXPECT_EQ(generic("[" + item + ",1]", "chat.json"), std::make_pair(qint64(0), qint64(0)));
    // Two objects on separate lines are not one JSON document, so the .json file is read line by
    // line.
    EXPECT_EQ(generic(item + "\n" + item, "one.json"), std::make_pair(qint64(30), qint64(14)));
    // Lines ending in CR LF count like any other; blank lines and junk are skipped; non-UTF-8 files give
    // nothing.
    EXPECT_EQ(generic(item + "\r\n\r\n\nnot json\r\n" + item + "\r\n"),
              std::make_pair(qint64(30), qint64(14)));
    // The bytes FF and FE never occur in UTF-8, and they cost the file its good first line as
    // well.
    EXPECT_EQ(generic(item + "\n\xff\xfe\n"), std::make_pair(qint64(0), qint64(0)));

    // Written with file() rather than generic(), so the folder is not emptied and the unreadable
    // log is still there.
    file(".gemini/x/s.jsonl", R"({"usage":{"input_tokens":3}})");
    const TokenEvents events = GenericUsageReader::events(".gemini", home.path(), 168, "Gemini-2.5");
    ASSERT_EQ(events.size(), 1);  // the other file is the one that is not UTF-8
    EXPECT_EQ(events[0].billable, 3);
    // The 3 billable tokens are priced as halves, 3 / 2 = 1 for input and 1 for output after
    // integer division, at 1.25 and 5.0 per million.
    EXPECT_DOUBLE_EQ(events[0].cost, 1.0 / 1'000'000 * 1.25 + 1.0 / 1'000'000 * 5.0);
    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(GenericUsageReader::events(".nothing", home.path(), 168, "gemini").isEmpty());
}

TEST_F(SourceFixture, GenericReaderReadsTheFortyNewestRecentFiles) {
    for (int i = 0; i < 45; ++i) {
        // File i holds i + 1 tokens and is i + 1 minutes old, so the token count doubles as the
        // age rank. The oldest is 45 minutes old, well inside the two-hour window, which leaves
        // the limit of 40 as the sole reason to drop 41 to 45.
        file(QStringLiteral(".qwen/tmp/s%1.jsonl").arg(i),
             QByteArray(R"({"usage":{"input_tokens":)") + QByteArray::number(i + 1) + "}}", 60 + i * 60);
    }
    // Three hours old, so the window excludes it.
    file(".qwen/tmp/old.json", R"([{"usage":{"input_tokens":1000}}])", 3 * 3600);
    // Recent enough to rank near the top; its 1000 tokens would show up in the list if hidden
    // folders were searched.
    file(".qwen/.hidden/h.jsonl", R"({"usage":{"input_tokens":1000}})");

    const TokenEvents events = GenericUsageReader::events(".qwen", home.path(), 2, "qwen");
    ASSERT_EQ(events.size(), 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(events[i].billable, i + 1);  // newest first
        // The division must stay in integers before the conversion: i = 2 means 3 tokens, priced
        // as 1 input and 1 output, and i = 0 costs nothing.
        EXPECT_DOUBLE_EQ(events[i].cost,
                         double((i + 1) / 2) / 1'000'000 * 3.0 + double((i + 1) / 2) / 1'000'000 * 15.0);
    }
}
