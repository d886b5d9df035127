/*
 * Writes made-up session logs into a temporary home, runs UsageReader over them and checks the
 * token events that come back: how many, in what order, with which counts, cost and time. The
 * fixture's helpers build log lines, and log() puts them in a file whose age is set against a fake
 * clock, because file ages matter to the reader as well as the stamps inside. Two plain tests
 * cover price lookup and timestamp parsing alone. Later tests turn to scale and broken input:
 * large files, long lines, the file cap, overflowing counts and the last figures of a long
 * session.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonValue>
#include <limits>

#include "monitor/Pricing.h"
#include "monitor/UsageAnalytics.h"
#include "monitor/UsageCache.h"
#include "monitor/UsageReader.h"
#include "platform/LineScanner.h"
#include "support/FakeClock.h"
#include "support/PeakMemory.h"
#include "support/StderrCapture.h"
#include "support/TempHome.h"

#include "FillerLines.h"

using namespace orvik;

namespace {

// Tests combine the helpers from the inside out: tokens() makes the usage object, assistant()
// wraps it in a line, log() stores the lines. tokenCount() makes a finished Codex line by itself.
class UsageReaderFixture : public ::testing::Test {
protected:
    // A log below home, modified `secondsAgo` before the fake clock's now.
    QString log(const QString& relative, const QByteArray& lines, qint64 secondsAgo = 60) {
        const QString path = home.write(relative, lines);
        // The modification time can be set on an open file only. ReadWrite keeps the content just
        // written, where WriteOnly alone would truncate it.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite) &&
                    f.setFileTime(clock.now().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
        return path;
    }
    // Gives UTC text with a fraction, such as 2025-06-01T10:00:00.000Z. The reader drops the
    // fraction, which loses nothing here because the clock stands on a whole second.
    QByteArray stamp(qint64 secondsAgo) const {
        return clock.now().addSecs(-secondsAgo).toString(Qt::ISODateWithMs).toUtf8();
    }
    // One Claude Code assistant line.
    QByteArray assistant(qint64 secondsAgo, const QByteArray& usage,
                         const QByteArray& model = "claude-sonnet-4-5",
                         const QByteArray& padding = {}) const {
        // An empty model leaves the key out altogether instead of writing an empty name. The
        // padding goes in front of the usage object, so a long padding pushes the counts far from
        // the start of their line. usage is inserted as raw JSON, which lets a test pass wrongly
        // typed counts.
        const QByteArray modelKey = model.isEmpty() ? QByteArray() : R"("model":")" + model + R"(",)";
        return R"({"parentUuid":"p","type":"assistant","timestamp":")" + stamp(secondsAgo) +
               R"(","message":{"id":"m",)" + modelKey + R"("content":[{"type":"text","text":")" + padding +
               R"("}],"usage":)" + usage + "}}\n";
    }
    // The first three counts add up to an event's billable tokens; read is reported apart, as
    // cacheRead.
    static QByteArray tokens(qint64 input, qint64 output = 0, qint64 create = 0, qint64 read = 0) {
        return QStringLiteral(R"({"input_tokens":%1,"output_tokens":%2,"cache_creation_input_tokens":%3,)"
                              R"("cache_read_input_tokens":%4})")
            .arg(input)
            .arg(output)
            .arg(create)
            .arg(read)
            .toUtf8();
    }
    // The stamp "x" is no time at all, so a Codex event cannot take its time from the line. The
    // billable part is total minus cached; input_tokens is a fixed 1 that must not show up in any
    // result.
    static QByteArray tokenCount(qint64 total, qint64 cached) {
        return QStringLiteral(
                   R"({"timestamp":"x","type":"event_msg","payload":{"type":"token_count","info":)"
                   R"({"total_token_usage":{"input_tokens":1,"total_tokens":%1,"cached_input_tokens":%2}}}})")
                   .arg(total)
                   .arg(cached)
                   .toUtf8() +
               "\n";
    }

    test::TempHome home;
    // Whole seconds, so that times read back from a stamp or from a file's modification time can
    // be compared for equality.
    test::FakeClock clock{QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC)};
};

}  // namespace

// The key may stand anywhere in the model name and its case does not matter. A name without a
// known key, the empty one included, gets the same rates as sonnet. The QString and the UTF-8
// lookup are two entry points that must agree on each row.
TEST(PricingRates, FirstMatchingRowOfTheTableWins) {
    const struct {
        const char* model;
        PriceRates rates;
    } cases[] = {
        {"claude-opus-4-1", {15.0, 75.0, 18.75}},
        {"Claude-SONNET-4", {3.0, 15.0, 3.75}},
        {"claude-3-5-haiku", {0.8, 4.0, 1.0}},
        {"gpt-5-codex", {1.25, 10.0, 1.5}},
        {"o3-mini", {2.0, 8.0, 2.5}},
        {"gemini-2.5-pro", {1.25, 5.0, 1.5}},
        {"opus-vs-haiku", {15.0, 75.0, 18.75}},  // both keys occur: the earlier row
        {"deepseek-chat", {3.0, 15.0, 3.75}},
        {"", {3.0, 15.0, 3.75}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pricing::rates(QString::fromUtf8(c.model)), c.rates) << c.model;
        EXPECT_EQ(Pricing::ratesUtf8(c.model), c.rates) << c.model;
    }
}

// A full date and time with Z or a colon offset is converted: 10:00:00+02:00 is 08:00 UTC, two
// hours less. Other text falls back to its first 19 characters read as UTC, which is why
// 10:00:00.5+02:00 stays 10:00. The date and hour must still exist, so February 29 of 2025 and
// hour 24 give nothing. A time before 1970 is a valid negative number, so a failure has to be
// nullopt and not -1 or 0.
TEST(UsageIsoTime, InternetDateTimeElseFirstNineteenCharactersAsUtc) {
    const qint64 tenUtc = QDateTime(QDate(2025, 6, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
    const struct {
        const char* text;
        std::optional<qint64> ms;
    } cases[] = {
        {"2025-06-01T10:00:00Z", tenUtc},
        {"2025-06-01T10:00:00.123Z", tenUtc},
        {"2025-06-01T10:00:00+02:00", tenUtc - 2 * 3600'000},
        {"2025-06-01T10:00:00-00:30", tenUtc + 1800'000},
        {"2025-06-01T10:00:00.5+02:00", tenUtc},  // the offset after a fraction is lost
        {"2025-06-01T10:00:00", tenUtc},
        {"2024-02-29T23:59:59Z",
         QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC).toMSecsSinceEpoch()},
        {"1969-12-31T23:59:59Z", -1000},
        {"2025-02-29T10:00:00Z", std::nullopt},
        {"2025-13-01T10:00:00Z", std::nullopt},
        {"2025-06-01 10:00:00Z", std::nullopt},
        {"2025-06-01T24:00:00Z", std::nullopt},
        {"2025-06-01T10:00:00+0200", tenUtc},  // not an internet offset: the prefix rule reads it as UTC
        {"2025-06-01", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UsageReader::isoMs(c.text), c.ms) << c.text;
    }
    EXPECT_EQ(UsageReader::iso(QJsonValue(QStringLiteral("2025-06-01T10:00:00.123Z"))),
              QDateTime::fromMSecsSinceEpoch(tenUtc, Qt::UTC));
    // A JSON number is not taken for epoch seconds, even when it would make a plausible date.
    EXPECT_EQ(UsageReader::iso(QJsonValue(1748772000)), std::nullopt);
    EXPECT_EQ(UsageReader::iso(QJsonValue()), std::nullopt);
}

TEST_F(UsageReaderFixture, ClaudeAssistantLinesArePricedPerModel) {
    log(".claude/projects/-w-a/s1.jsonl",
        assistant(120, tokens(1'000'000, 0, 1'000'000, 5'000'000), "claude-opus-4-1") +
            R"({"type":"user","timestamp":"2025-01-01T00:00:00Z","message":{"role":"user","content":"hi"}})"
            "\n" +
            assistant(60, tokens(1'000'000, 1'000'000), ""));  // no model: sonnet prices

    // The look-back is in hours: 168 is seven days.
    const TokenEvents events = UsageReader::claudeEvents(home.path(), 168);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].billable, 2'000'000);
    EXPECT_EQ(events[0].cacheRead, 5'000'000);
    // One million input tokens at 15.0 plus one million cache creation tokens at 18.75. The five
    // million cache reads add nothing to the cost.
    EXPECT_DOUBLE_EQ(events[0].cost, 33.75);
    EXPECT_TRUE(events[0].burnable);
    EXPECT_EQ(events[0].ts, clock.now().addSecs(-120));
    EXPECT_DOUBLE_EQ(events[1].cost, 3.0 + 15.0);
    EXPECT_EQ(events[1].ts, clock.now().addSecs(-60));
}

TEST_F(UsageReaderFixture, ClaudeLinesThatDoNotQualifyYieldNothing) {
    // A line that does qualify. The variants below each spoil one thing in it, so an empty result
    // can be put down to that one change.
    const QByteArray ok = assistant(60, tokens(10));
    QByteArray wrongType = ok;
    wrongType.replace(R"("type":"assistant")", R"("type":"user")");
    QByteArray noStamp = ok;
    noStamp.replace(R"("timestamp")", R"("time")");
    QByteArray numericStamp = ok;
    numericStamp.replace(R"("timestamp":")" + stamp(60) + "\"", R"("timestamp":1748772000)");
    // The last entry loses its two closing braces and the newline, then gets the newline back: a
    // complete line holding incomplete JSON.
    const QByteArray lines[] = {
        wrongType,
        noStamp,
        numericStamp,
        assistant(169 * 3600, tokens(10)),  // older than the look-back, inside a fresh file
        R"({"type":"assistant","timestamp":")" + stamp(60) +
            R"(","message":"text","usage":{}})"
            "\n",
        R"({"type":"assistant","timestamp":")" + stamp(60) +
            R"(","message":{"usage":[1]}})"
            "\n",
        R"(["type","assistant","usage"])"
        "\n",
        ok.left(ok.size() - 3) + "\n",  // cut JSON
    };
    for (const QByteArray& line : lines) {
        log(".claude/projects/p/s.jsonl", line);
        EXPECT_TRUE(UsageReader::claudeEvents(home.path(), 168).isEmpty()) << line.constData();
    }
    // Wrongly typed counts count 0; the line itself still counts.
    log(".claude/projects/p/s.jsonl",
        assistant(60, R"({"input_tokens":"5","output_tokens":2.5,"cache_creation_input_tokens":3.0,)"
                      R"("cache_read_input_tokens":true})"));
    const TokenEvents events = UsageReader::claudeEvents(home.path(), 168);
    ASSERT_EQ(events.size(), 1);
    // The 3 comes from 3.0, a whole number despite its decimal point. The string, the fraction 2.5
    // and the boolean add nothing.
    EXPECT_EQ(events[0].billable, 3);
    EXPECT_EQ(events[0].cacheRead, 0);
}

TEST_F(UsageReaderFixture, ClaudeWindowAndFilesOutsideTheLookBack) {
    log(".claude/projects/p/recent.jsonl", assistant(4 * 3600, tokens(1)) + assistant(6 * 3600, tokens(2)));
    log(".claude/projects/p/old.jsonl", assistant(60, tokens(4)), 7 * 24 * 3600 + 60);  // file too old
    // The counts 1, 2 and 4 are powers of two, so the sum tells which lines were read.
    auto sum = [](const TokenEvents& events) {
        qint64 s = 0;
        for (const TokenEvent& e : events) {
            s += e.billable;
        }
        return s;
    };
    // 1 + 2: both lines of recent.jsonl lie within seven days. The 4 is missing although its line
    // is stamped a minute ago, because a file past the look-back is left out whole.
    EXPECT_EQ(sum(UsageReader::claudeEvents(home.path(), 168)), 3);
    // With five hours the file still qualifies, but its line from six hours ago is dropped by its
    // own stamp.
    EXPECT_EQ(sum(UsageReader::claudeEvents(home.path(), 5)), 1);
}

// Lines across 1 MiB chunk edges, a last line without a newline, lines longer than a chunk with and without
// the needle, and a file large enough to be read in several parts at once: every event, in line order.
TEST_F(UsageReaderFixture, ClaudeLargeFilesKeepEveryEventInLineOrder) {
    QByteArray text;
    qint64 expectedCount = 0;
    const QByteArray toolOutput(300'000, 'o');
    // Line i carries i input tokens, so a lost, doubled or swapped event shows up as a wrong
    // number. The loop ends on size, not on a count, hence expectedCount. Adding i to the length
    // of the tool results shifts where later lines fall against the chunk edges.
    for (int i = 1; text.size() < 20 * 1024 * 1024; ++i) {
        if (i % 7 == 0) {
            // A tool result several chunks long that only mentions "usage" near its end.
            text += R"({"type":"user","message":{"content":")" + QByteArray(3 * 1024 * 1024 + i, 'r') +
                    R"( \"usage\" "}})"
                    "\n";
        }
        // With 1,500,000 bytes of padding the usage object begins more than one chunk after the
        // start of its line, so the reader has to carry the line over.
        text +=
            assistant(60, tokens(i), "claude-sonnet-4", i % 5 == 0 ? QByteArray(1'500'000, 'w') : toolOutput);
        ++expectedCount;
    }
    text.chop(1);  // the last line ends without a newline
    log(".claude/projects/big/session.jsonl", text);

    const TokenEvents events = UsageReader::claudeEvents(home.path(), 168);
    ASSERT_EQ(events.size(), expectedCount);
    // The lines share one timestamp, so sorting by time could not restore a lost order. The parts
    // have to be joined in file order.
    for (qint64 i = 0; i < expectedCount; ++i) {
        ASSERT_EQ(events[i].billable, i + 1) << "event " << i;
    }
}

TEST_F(UsageReaderFixture, ClaudeReadsAtMostFourHundredFiles) {
    // The files are spread over nine folders with about 55 in each, so the cap must hold across
    // folders, not within one.
    for (int i = 0; i < 500; ++i) {
        log(QStringLiteral(".claude/projects/p%1/s%2.jsonl").arg(i % 9).arg(i), assistant(60, tokens(1)));
    }
    EXPECT_EQ(UsageReader::claudeEvents(home.path(), 168).size(), 400);
    // The cap already applies to the file listing, before a line is read.
    EXPECT_EQ(UsageReader::recentFiles(home.file(".claude/projects"), 168).size(), 400u);
}

// A session's token counts are running totals, so the last one stands for the whole session and
// adding them up would count tokens twice. In the first file 500 is replaced by 1001, and neither
// the tool output that merely says token_count nor the count with null info disturbs that.
TEST_F(UsageReaderFixture, CodexSessionGivesItsLastTotalAtTheFileTime) {
    log(".codex/sessions/2026/01/05/rollout-a.jsonl",
        R"({"type":"session_meta","payload":{"id":"a"}})"
        "\n" +
            tokenCount(500, 100) +
            R"({"type":"response_item","payload":{"type":"function_call_output","output":"token_count"}})"
            "\n" +
            R"({"type":"event_msg","payload":{"type":"token_count","info":null}})"
            "\n" +
            tokenCount(1001, 200),
        300);
    // A later line without the cached count keeps the earlier one.
    log(".codex/sessions/2026/01/05/rollout-b.jsonl",
        tokenCount(90, 40) +
            R"({"payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":100}}}})"
            "\n",
        200);
    // Billable stops at 0 instead of going to -30, while the cached 130 is still reported. The
    // next two files, with a total of 0 and with no count at all, yield no event.
    log(".codex/sessions/2026/01/05/rollout-c.jsonl", tokenCount(100, 130), 100);  // cached above total
    log(".codex/sessions/2026/01/05/rollout-d.jsonl", tokenCount(0, 0), 100);
    log(".codex/sessions/2026/01/05/rollout-e.jsonl",
        R"({"type":"session_meta"})"
        "\n",
        100);

    TokenEvents events = UsageReader::codexEvents(home.path(), 168);
    // Sorting by time makes the checks independent of the order in which files are visited. The
    // ages 300, 200 and 100 put the sessions in the order a, b, c.
    std::sort(events.begin(), events.end(),
              [](const TokenEvent& a, const TokenEvent& b) { return a.ts < b.ts; });
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].billable, 801);
    EXPECT_EQ(events[0].cacheRead, 200);
    // The total does not say what was input and what output, and 0.0045 is the price of 400 tokens
    // at 1.25 and 400 at 10.0 per million: half of 801 each, rounded down.
    EXPECT_NEAR(events[0].cost, 0.0045, 1e-15);
    // Not burnable, so the session total counts in the window and the cost but stays out of the
    // burn rate.
    EXPECT_FALSE(events[0].burnable);
    EXPECT_EQ(events[0].ts, clock.now().addSecs(-300));
    EXPECT_EQ(events[1].billable, 60);
    EXPECT_EQ(events[1].cacheRead, 40);
    EXPECT_EQ(events[2].billable, 0);
    EXPECT_EQ(events[2].cacheRead, 130);
    EXPECT_EQ(events[2].cost, 0.0);
}

TEST_F(UsageReaderFixture, CodexTotalsSpreadOverAFileReadInParts) {
    QByteArray text;
    const QByteArray output(200'000, 'z');
    for (int i = 1; text.size() < 20 * 1024 * 1024; ++i) {
        text += tokenCount(i * 10, i);
        text += R"({"type":"response_item","payload":{"type":"function_call_output","output":")" + output +
                "\"}}\n";
    }
    // The cached count is last reported in an early part, the total in the last one.
    text = tokenCount(5, 3) + text.replace("\"cached_input_tokens\"", "\"cached\"") +
           R"({"payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":777}}}})";
    log(".codex/sessions/big.jsonl", text);
    const TokenEvents events = UsageReader::codexEvents(home.path(), 168);
    ASSERT_EQ(events.size(), 1);
    // 777 from the last line minus 3 from the first. The lines between no longer carry the cached
    // key, and a part without that figure must not reset the one found before it.
    EXPECT_EQ(events[0].billable, 774);
}

// A one-off scan reads a session's figures from its end backwards; each is still the last one the file
// reports, wherever it sits, and a kept cache's read (from the start) agrees.
TEST_F(UsageReaderFixture, CodexLastFiguresWhereverTheySitInALongSession) {
    const auto filler = test::fillerLines;
    // A token count line with these figures, after `padding` bytes of another key.
    auto figures = [](const QString& fields, int padding = 0) {
        const QString pad = padding > 0
                                ? QStringLiteral(R"("pad":"%1",)").arg(QString(padding, QLatin1Char('p')))
                                : QString();
        return (QStringLiteral("{") + pad +
                QStringLiteral(R"("payload":{"type":"token_count","info":{"total_token_usage":{)") + fields +
                QStringLiteral("}}}}\n"))
            .toUtf8();
    };
    // The size of the block read first from the end of the file. Several cases place a line
    // against its edge by filling up to a given distance from the end, which works only if filler
    // returns exactly the bytes asked for.
    const int stretch = int(LineScanner::kLastStretchBytes);
    // Contains the token_count marker but no numbers, so a backward search must not stop here.
    const QByteArray noFigures = R"({"payload":{"type":"token_count","info":null}})"
                                 "\n";
    // Total and cached count are each searched for on their own and may come from different lines:
    // 800 near the start with a later cached 30 gives 770. With stretch + 100 bytes from the
    // line's start to the end of the file, the edge falls 100 bytes into the line; with exactly
    // stretch bytes the line starts on it. A last line lacking just its newline counts, but one
    // cut at 100 bytes ends before its total, so 40 and 4 from the first line stand.
    const struct {
        const char* name;
        QByteArray text;
        qint64 billable;
        qint64 cacheRead;
    } cases[] = {
        {"both in the last line", tokenCount(10, 1) + filler(2 << 20) + tokenCount(1000, 100), 900, 100},
        {"the cached count only near the start",
         tokenCount(50, 7) + filler(6 << 20) + figures(QStringLiteral(R"("total_tokens":900)")), 893, 7},
        {"the total only near the start",
         tokenCount(800, 9) + filler(6 << 20) + figures(QStringLiteral(R"("cached_input_tokens":30)")), 770,
         30},
        {"in a line across the first stretch's edge",
         tokenCount(10, 1) + filler(1 << 20) +
             figures(QStringLiteral(R"("total_tokens":500,"cached_input_tokens":20)"), 300'000) +
             filler(100'000),
         480, 20},
        {"in a line starting just before that edge",
         tokenCount(10, 1) + filler(1 << 20) + tokenCount(600, 60) +
             filler(stretch + 100 - int(tokenCount(600, 60).size())),
         540, 60},
        {"in a line starting on that edge",
         tokenCount(10, 1) + filler(1 << 20) + tokenCount(700, 70) +
             filler(stretch - int(tokenCount(700, 70).size())),
         630, 70},
        {"in an unfinished last line", tokenCount(10, 1) + filler(300'000) + tokenCount(300, 3).chopped(1),
         297, 3},
        {"before a cut last line", tokenCount(40, 4) + filler(300'000) + tokenCount(41, 5).left(100), 36, 4},
        {"before a line that names the key without figures", tokenCount(70, 7) + filler(300'000) + noFigures,
         63, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log(".codex/sessions/2026/01/s.jsonl", c.text);
        const TokenEvents oneOff = UsageReader::codexEvents(home.path(), 168);
        ASSERT_EQ(oneOff.size(), 1);
        EXPECT_EQ(oneOff[0].billable, c.billable);
        EXPECT_EQ(oneOff[0].cacheRead, c.cacheRead);
        // A new cache for each case: the files share one path and modification time, so a kept
        // cache could not tell them apart by those.
        UsageCache cache;
        EXPECT_EQ(UsageReader::codexEvents(home.path(), 168, &cache), oneOff);
    }
}

TEST_F(UsageReaderFixture, MissingFoldersGiveNoEvents) {
    EXPECT_TRUE(UsageReader::claudeEvents(home.path(), 168).isEmpty());
    EXPECT_TRUE(UsageReader::codexEvents(home.path(), 168).isEmpty());
}

// Counts in a log are others' writing: a count past any real figure is held at the largest one, a negative
// count is no usage, and adding them up never wraps around.
TEST_F(UsageReaderFixture, CountsAreClampedAndTheirSumsNeverWrap) {
    // Each count is clamped before the sum, which is why the first line gives three times the
    // maximum. In the second line -5,000 and -1 become 0 first, leaving 10 rather than -4,991.
    constexpr qint64 kHuge = std::numeric_limits<qint64>::max();
    log(".claude/projects/-w-a/s1.jsonl", assistant(120, tokens(kHuge, kHuge, kHuge, -1)) +
                                              assistant(90, tokens(-5'000, -1, 10)) +
                                              assistant(60, tokens(100)));
    const TokenEvents events = UsageReader::claudeEvents(home.path(), 168);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].billable, 3 * TokenCount::kMaxCount);
    EXPECT_EQ(events[0].cacheRead, 0);
    EXPECT_EQ(events[1].billable, 10);
    EXPECT_EQ(events[2].billable, 100);
    for (const TokenEvent& e : events) {
        EXPECT_GE(e.cost, 0);
    }

    log(".codex/sessions/2025/a.jsonl", tokenCount(-7, -3));
    log(".codex/sessions/2025/b.jsonl", tokenCount(kHuge, -3));
    const TokenEvents codex = UsageReader::codexEvents(home.path(), 168);
    ASSERT_EQ(codex.size(), 1) << "a negative total is no usage";
    // The cached -3 counts as 0 and does not raise the total when subtracted.
    EXPECT_EQ(codex[0].billable, TokenCount::kMaxCount);

    // Built by hand to get past the reader's clamp, so the adding up in compute() has to hold by
    // itself: three times the largest qint64 stays at that value instead of turning negative.
    const TokenEvents many(3, TokenEvent{clock.now(), kHuge, 0, 0, true});
    const UsageStats stats = UsageAnalytics::compute(many, kHuge, clock.now());
    EXPECT_EQ(stats.windowTokens, kHuge);
    EXPECT_GE(stats.burnPerMin, 0);
    EXPECT_EQ(stats.usedPct, 100);
}

// A log line of hundreds of megabytes that holds the usage key costs neither the lines around it nor memory:
// it is skipped unread, said once.
TEST_F(UsageReaderFixture, AHugeLineIsSkippedWithMemoryBounded) {
    const QString path = log(".claude/projects/-w-a/s1.jsonl", assistant(120, tokens(7)));
    {
        // The inner scope closes the file, which flushes the buffered tail before the reader opens
        // it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // The usage key stands before the long stretch, so the line looks relevant from its start
        // and cannot be dropped for lacking the key.
        f.write(R"({"type":"assistant","message":{"usage":{"input_tokens":1},"content":")");
        // Zeros the file system keeps as a hole: the test writes next to nothing, the reader sees them all.
        ASSERT_TRUE(f.resize(f.size() + 256 * 1024 * 1024));
        ASSERT_TRUE(f.seek(f.size()));
        f.write("\"}}\n" + assistant(60, tokens(11)));
        // Appending changed the modification time, so it is set against the fake clock again.
        ASSERT_TRUE(f.setFileTime(clock.now().addSecs(-60), QFileDevice::FileModificationTime));
    }
    test::StderrCapture err;
    // The counter is shared by the whole process and earlier tests may have raised it, so only the
    // difference is checked.
    const qint64 skippedBefore = LineScanner::skippedLines();
    // Started after the file is written, so that only the reader's own growth is measured.
    const test::PeakMemory peak;
    const TokenEvents events = UsageReader::claudeEvents(home.path(), 168);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].billable, 7);
    EXPECT_EQ(events[1].billable, 11);
    // The bound is checked only where peak memory can be measured. 96 MiB is far below the 256 MiB
    // line, so holding that line in memory would fail.
    if (peak.ok()) {
        EXPECT_LT(peak.grownBytes(), 96 * 1024 * 1024);
    }
    EXPECT_EQ(LineScanner::skippedLines(), skippedBefore + 1);
    // The message appears once per process. If an earlier test already skipped a line, none is
    // expected here.
    EXPECT_EQ(err.text().count("[USAGE] skipped a log line longer than"), skippedBefore == 0 ? 1 : 0)
        << "said once a run";
}
