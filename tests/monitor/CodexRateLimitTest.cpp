/*
 * Checks what is read from the agents' own files: the rate limits in Codex session logs and the
 * signed-in account of Claude and Codex. CodexUsageReader::parse handles one log line and latest
 * picks the line, going through session files from newest to oldest and taking the last usable
 * reading of the first file that has one. AccountReader reads one state file for each agent. Both
 * readers take an optional UsageCache, which must give the same answers as a plain read while
 * saving repeated ones. The files are written into temporary homes, some very large, cut short or
 * not regular files.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>

#include "FillerLines.h"
#include "monitor/AccountReader.h"
#include "monitor/CodexUsageReader.h"
#include "monitor/UsageCacheParts.h"
#include "support/HostileFile.h"
#include "support/PeakMemory.h"
#include "support/StderrCapture.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

// One session line as Codex logs it, line feed included, so results can be joined into a file. The
// primary percentage tells readings apart, and the plan also serves to make a line as long as a
// case needs.
QByteArray limitLine(double primary, const QByteArray& plan = "plus") {
    return R"({"timestamp":"t","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":)"
           R"({"primary":{"used_percent":)" +
           QByteArray::number(primary) +
           R"(,"window_minutes":300,"resets_at":1767607200},"secondary":{"used_percent":12.5},"plan_type":")" +
           plan + "\"}}}\n";
}

}  // namespace

TEST(CodexRateLimit, ParsesPayloadOrTopLevelLimits) {
    const auto full = CodexUsageReader::parse(
        R"({"payload":{"rate_limits":{"primary":{"used_percent":42,"resets_at":1767607200},)"
        R"("secondary":{"used_percent":7.25,"resets_at":1767900000.5},"plan_type":"pro"}}})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->primaryPct, 42.0);
    EXPECT_EQ(full->weeklyPct, 7.25);
    // Reset times are seconds since the epoch, read as UTC. A fraction is kept: 1767900000.5
    // becomes 1767900000500 milliseconds.
    EXPECT_EQ(full->primaryResetsAt, QDateTime::fromSecsSinceEpoch(1767607200, Qt::UTC));
    EXPECT_EQ(full->weeklyResetsAt, QDateTime::fromMSecsSinceEpoch(1767900000500, Qt::UTC));
    EXPECT_EQ(full->plan, "pro");

    // A payload without limits falls back to the top level; missing pieces take their defaults.
    const auto top = CodexUsageReader::parse(
        R"({"payload":{"type":"x"},"rate_limits":{"primary":{"used_percent":"9"},"secondary":[]}})");
    ASSERT_TRUE(top);
    // The percentage "9" is a string and the secondary limit is a list, so both are ignored. The
    // result is still a reading with default values, not the absence of one, because the limits
    // object itself is there.
    EXPECT_EQ(*top, LiveRateLimit{});

    // No reading at all: a null or a list in place of the limits, another key, a top level that is
    // no object, and a line cut short.
    for (const char* none :
         {R"({"payload":{"rate_limits":null}})", R"({"rate_limits":[1]})", R"({"ratelimits":{"primary":{}}})",
          R"(["rate_limits"])", R"({"rate_limits":{)"}) {
        EXPECT_EQ(CodexUsageReader::parse(none), std::nullopt) << none;
    }
}

TEST(CodexRateLimit, LatestComesFromTheNewestOfTwelveFilesThatHasOne) {
    test::TempHome home;
    // The age goes into the file name, which keeps the files apart, and into the modification
    // time, which decides their order.
    auto session = [&](int ageMinutes, const QByteArray& text) {
        test::TempHome::touch(
            home.write(QStringLiteral(".codex/sessions/2026/01/s%1.jsonl").arg(ageMinutes), text),
            ageMinutes * 60);
    };
    // A home without any session folder is no error, just no reading.
    EXPECT_EQ(CodexUsageReader::latest(home.path()), std::nullopt);

    session(1, R"({"type":"session_meta"})"
               "\n");                                                 // newest: no reading, passed over
    session(2, limitLine(10) + limitLine(20, "team") + "garbage\n");  // the later line wins
    // Older than a file that has a reading, so its 30 must not show up.
    session(3, limitLine(30));
    const auto reading = CodexUsageReader::latest(home.path());
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->primaryPct, 20.0);
    EXPECT_EQ(reading->plan, "team");

    // Only the 12 newest files are consulted.
    test::TempHome fresh;
    // Twelve files without a reading, aged 1 to 12 minutes, fill the whole allowance. The one
    // reading sits in a thirteenth file of 13 minutes and is not found.
    for (int age = 1; age <= 12; ++age) {
        test::TempHome::touch(fresh.write(QStringLiteral(".codex/sessions/n%1.jsonl").arg(age), "{}\n"),
                              age * 60);
    }
    test::TempHome::touch(fresh.write(".codex/sessions/old.jsonl", limitLine(50)), 13 * 60);
    EXPECT_EQ(CodexUsageReader::latest(fresh.path()), std::nullopt);
    // At 30 seconds the same file is now the newest of the thirteen, so its 50 is found. Only the
    // time has changed, which shows that the order comes from it and not from the name.
    test::TempHome::touch(fresh.file(".codex/sessions/old.jsonl"), 30);
    EXPECT_EQ(CodexUsageReader::latest(fresh.path())->primaryPct, 50.0);
}

// A long session's reading is its last one wherever that sits: near the start of megabytes, in a line across
// the edge of the stretch a one-off read takes first from the end, in an unfinished last line; a later line
// that names the key without a reading does not count. The one-off read and a kept cache's read (from the
// start) agree.
TEST(CodexRateLimit, TheLastReadingOfALongSessionWhereverItSits) {
    // Names the key but holds a string, so a search for the key alone would stop here and miss the
    // real reading before it.
    const QByteArray noReading = R"({"type":"event_msg","payload":{"type":"x","rate_limits":"none"}})"
                                 "\n";
    const auto filler = test::fillerLines;
    const int stretch = 256 * 1024;  // what a one-off read takes first from the end
    // Longer than the 262144 bytes of the first stretch, so a line with this plan cannot fit into
    // it.
    const QByteArray longPlan(300'000, 'p');
    // The filler after a reading sets its distance from the end. With stretch + 100 minus the
    // line's length the line starts 262244 bytes from the end, 100 before the edge; without the
    // 100 it starts exactly on it. The long line runs from about 400000 to 100000 bytes before the
    // end and so spans the edge. chopped(1) takes only the line feed and leaves valid JSON, which
    // counts, while left(100) cuts just after the rate_limits key, so the earlier 40 stands.
    const struct {
        const char* name;
        QByteArray text;
        std::optional<double> primary;
    } cases[] = {
        {"near the start", limitLine(10) + limitLine(11) + filler(6 << 20) + noReading, 11},
        {"in a line across the first stretch's edge",
         limitLine(20) + filler(1 << 20) + limitLine(21, longPlan) + filler(100'000), 21},
        {"in a line starting just before that edge",
         limitLine(50) + filler(1 << 20) + limitLine(51) + filler(stretch + 100 - int(limitLine(51).size())),
         51},
        {"in a line starting on that edge",
         limitLine(60) + filler(1 << 20) + limitLine(61) + filler(stretch - int(limitLine(61).size())), 61},
        {"in an unfinished last line", limitLine(30) + filler(300'000) + limitLine(31).chopped(1), 31},
        {"before a cut last line", limitLine(40) + filler(300'000) + limitLine(41).left(100), 40},
        {"none", filler(2 << 20) + noReading, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        home.write(".codex/sessions/2026/01/s.jsonl", c.text);
        const std::optional<LiveRateLimit> oneOff = CodexUsageReader::latest(home.path());
        EXPECT_EQ(oneOff ? std::optional<double>(oneOff->primaryPct) : std::nullopt, c.primary);
        // A new cache for each case, so that nothing kept from another file can answer. The whole
        // reading is compared here, not only the percentage.
        UsageCache cache;
        EXPECT_EQ(CodexUsageReader::latest(home.path(), &cache), oneOff);
    }
}

TEST(AccountReaderClaude, LabelAndPlanFromTheOAuthAccount) {
    // The label is the display name, then the e-mail address, then a fixed word for signed in; an
    // empty name or one that is no string is passed over. A tier that is recognised gives the
    // plan, and otherwise the billing type is shown as it stands, as in the TEAM row. An empty
    // account object still means signed in, while a value of another type means no account. An
    // account object that is cut off gives none, even though its name could already be read.
    const struct {
        const char* file;
        std::optional<AgentAccount> account;
    } cases[] = {
        {R"({"oauthAccount":{"displayName":"Ada","emailAddress":"a@x","organizationRateLimitTier":"default_claude_max_20x"}})",
         AgentAccount{"Ada", "Max 20×"}},
        {R"({"oauthAccount":{"displayName":"","emailAddress":"a@x","organizationRateLimitTier":"max_5x"}})",
         AgentAccount{"a@x", "Max 5×"}},
        {R"({"oauthAccount":{"organizationRateLimitTier":"claude_pro","billingType":"stripe"}})",
         AgentAccount{"已登录", "Pro"}},
        {R"({"oauthAccount":{"organizationRateLimitTier":"TEAM","billingType":"stripe_subscription"}})",
         AgentAccount{"已登录", "stripe_subscription"}},
        {R"({"oauthAccount":{"organizationRateLimitTier":"enterprise_x","displayName":7}})",
         AgentAccount{"已登录", "Enterprise"}},
        {R"({"oauthAccount":{}})", AgentAccount{"已登录", ""}},
        {R"({"oauthAccount":"ada"})", std::nullopt},
        {R"({"userID":"u"})", std::nullopt},
        {"[]", std::nullopt},
        {"{", std::nullopt},
        // The account is the top level's own: a project's key of that name, or the name in a string, is not.
        {R"({"projects":{"/p":{"oauthAccount":{"displayName":"Nested"}}},"oauthAccount":{"displayName":"Ada"}})",
         AgentAccount{"Ada", ""}},
        {R"({"projects":{"/p":{"history":[{"display":"\"}\" { [ \\\"oauthAccount\":{\"displayName\":\"X\"}"}]}},)"
         R"("oauthAccount":{"displayName":"Ada \"A\" {L}"}})",
         AgentAccount{"Ada \"A\" {L}", ""}},
        {R"({"projects":{"/p":{"oauthAccount":{"displayName":"Nested"}}}})", std::nullopt},
        {"{\n  \"numStartups\": 3,\n  \"oauthAccount\": {\n    \"displayName\": \"Ada\"\n  },\n  \"x\": "
         "[]\n}\n",
         AgentAccount{"Ada", ""}},
        {R"({"oauthAccount":{"displayName":"Ada")", std::nullopt},
    };
    for (const auto& c : cases) {
        test::TempHome home;
        home.write(".claude.json", c.file);
        EXPECT_EQ(AccountReader::claude(home.path()), c.account) << c.file;
    }
    test::TempHome empty;
    EXPECT_EQ(AccountReader::claude(empty.path()), std::nullopt);
}

// Heavy users' ~/.claude.json runs past 64 MiB with the history of their projects: the account is still read,
// with memory far below the file's size, wherever in the file it sits.
TEST(AccountReaderClaude, AHugeStateFileStillGivesTheAccount) {
    // The entry ends in an escaped backslash followed by the closing quote. A scan that took that
    // quote for an escaped one would lose track of where the string ends and misread the brackets
    // after it.
    test::TempHome home;
    // A history entry as Claude Code writes them: a pasted prompt with quotes, escapes and brackets.
    QByteArray entry = R"({"display":")" + QByteArray(900, 'p') + R"( \"quoted\" {braces} [x] \\"},)";
    QByteArray block;
    // Whole entries are added until the block has at least 1 MiB, so the 70 blocks written below
    // come to more than 64 MiB.
    while (block.size() < (1 << 20)) {
        block += entry;
    }
    const QByteArray account = R"("oauthAccount":{"displayName":"Ada","organizationRateLimitTier":"max_5x"})";
    // Both positions matter: with the account last, the whole history must be passed over before
    // it is reached.
    for (const bool accountFirst : {false, true}) {
        SCOPED_TRACE(accountFirst ? "account first" : "account after the history");
        // Written in blocks, so the test itself does not hold the whole file in memory while the
        // reader's use is measured.
        QFile file(home.file(".claude.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{" + (accountFirst ? account + "," : QByteArray()) + R"("projects":{"/p":{"history":[)");
        for (int i = 0; i < 70; ++i) {
            file.write(block);
        }
        // The last block ends in a comma, so an empty object closes the list and keeps the file
        // valid JSON.
        file.write(R"({}]}})" + (accountFirst ? QByteArray() : "," + account) + "}");
        file.close();
        ASSERT_GT(file.size(), 64LL << 20);

        // Started after the file is written, so only the reader's own growth counts. Below 8 MiB
        // for a file of over 70 means the file is not loaded whole.
        const test::PeakMemory peak;
        EXPECT_EQ(AccountReader::claude(home.path()), (AgentAccount{"Ada", "Max 5×"}));
        // The limit is checked only where the measurement worked; the account is checked either
        // way.
        if (peak.ok()) {
            EXPECT_LT(peak.grownBytes(), 8LL << 20);
        }
    }
}

// A file that is there but refused is said once, with its name and size (or why it is no file to read).
TEST(AccountReaderClaude, ARefusedStateFileIsSaidOnce) {
    // Valid content that would give an account in a normal file, so the refusal has to come from
    // the file's size or kind.
    const QByteArray head = R"({"oauthAccount":{"displayName":"Ada"}})";
    const struct {
        test::Hostile kind;
        QByteArray said;
    } rows[] = {
        {test::Hostile::oversized,
         "bytes, more than the " + QByteArray::number(AccountReader::kMaxClaudeStateBytes)},
        {test::Hostile::pipe, "it is not a regular file"},
        {test::Hostile::endlessDevice, "it is not a regular file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(test::hostileName(row.kind));
        test::TempHome home;
        const QString path = home.file(".claude.json");
        ASSERT_TRUE(test::makeHostile(row.kind, path, AccountReader::kMaxClaudeStateBytes, head));
        const test::StderrCapture err;
        // Two reads, one message. Since all rows run in one process and still expect their own
        // message, the rule cannot be once for the whole process.
        EXPECT_EQ(AccountReader::claude(home.path()), std::nullopt);
        EXPECT_EQ(AccountReader::claude(home.path()), std::nullopt);
        const QByteArray text = err.text();
        EXPECT_EQ(text.count("[USAGE] not reading the Claude account from " + QFile::encodeName(path) + ": "),
                  1)
            << text.constData();
        EXPECT_TRUE(text.contains(row.said)) << text.constData();
        // The size is named only for the oversized file; for the other two the message gives the
        // reason they are not read.
        if (row.kind == test::Hostile::oversized) {
            EXPECT_TRUE(text.contains(QByteArray::number(QFileInfo(path).size()) + " bytes"))
                << text.constData();
        }
    }
}

TEST(AccountReaderCodex, EmailElseAccountIdElseSignedIn) {
    // The e-mail address wins over the account id, and an id that is no string counts as absent.
    // The access token in the first row must not turn up in the result, and the plan stays empty
    // throughout.
    const struct {
        const char* file;
        std::optional<AgentAccount> account;
    } cases[] = {
        {R"({"email":"c@x","tokens":{"account_id":"acc","access_token":"secret"}})", AgentAccount{"c@x", ""}},
        {R"({"OPENAI_API_KEY":null,"tokens":{"account_id":"acc-1"}})", AgentAccount{"acc-1", ""}},
        {R"({"tokens":{"account_id":5}})", AgentAccount{"已登录", ""}},
        {"[1]", std::nullopt},
    };
    for (const auto& c : cases) {
        test::TempHome home;
        home.write(".codex/auth.json", c.file);
        EXPECT_EQ(AccountReader::codex(home.path()), c.account) << c.file;
    }
    test::TempHome empty;
    EXPECT_EQ(AccountReader::codex(empty.path()), std::nullopt);
}

// With a usage cache, a capture over account files nobody touched reads neither of them, yet every kind of
// change to one is read.
TEST(AccountReaderKept, AnUnchangedFileIsNotReadAgain) {
    test::TempHome home;
    UsageCache cache;
    const auto account = [](const char* name) {
        return QByteArray(R"({"oauthAccount":{"displayName":")") + name + R"("}})";
    };
    const QString claudeFile = home.write(".claude.json", account("Ada"));
    home.write(".codex/auth.json", R"({"email":"c@x"})");
    // Counts file reads of both agents together. The untouched Codex file should add nothing, so a
    // difference below belongs to the Claude file.
    const auto reads = [&cache] { return cache.parts().accounts.reads(); };
    EXPECT_EQ(AccountReader::claude(home.path(), &cache), (AgentAccount{"Ada", ""}));
    EXPECT_EQ(AccountReader::codex(home.path(), &cache), (AgentAccount{"c@x", ""}));
    ASSERT_EQ(reads(), 2);

    // The steps build on each other: they share one home and one cache, and each starts from the
    // file the one before left.
    const struct {
        const char* name;
        std::function<void()> change;
        std::optional<AgentAccount> expected;
        int fileReads;
    } steps[] = {
        {"nothing", [] {}, AgentAccount{"Ada", ""}, 0},
        {"rewritten in place", [&] { home.write(".claude.json", account("Grace")); },
         AgentAccount{"Grace", ""}, 1},
        {"replaced by a file of the same size",
         [&] {
             // Linus has as many letters as Grace, so the size stays the same and cannot give the
             // change away. The old file is removed first because QFile::rename does not overwrite
             // an existing one.
             const QString other = home.write("other.json", account("Linus"));
             QFile::remove(claudeFile);
             ASSERT_TRUE(QFile::rename(other, claudeFile));
         },
         AgentAccount{"Linus", ""}, 1},
        {"removed", [&] { QFile::remove(claudeFile); }, std::nullopt, 0},
    };
    for (const auto& step : steps) {
        step.change();
        const int before = reads();
        EXPECT_EQ(AccountReader::claude(home.path(), &cache), step.expected) << step.name;
        EXPECT_EQ(AccountReader::codex(home.path(), &cache), (AgentAccount{"c@x", ""})) << step.name;
        EXPECT_EQ(reads() - before, step.fileReads) << step.name;
    }
}
