#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

#include "monitor/CodexUsageReader.h"
#include "monitor/LogFiles.h"
#include "monitor/ParallelScan.h"
#include "monitor/UsageCacheParts.h"
#include "monitor/UsageFileCache.h"
#include "monitor/UsageReader.h"
#include "platform/LineScanner.h"
#include "support/FakeClock.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

QDateTime wholeSecondsNow() {
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

class UsageCacheRescan : public ::testing::Test {
protected:
    QString claude(const QString& name) const { return home.file(".claude/projects/p/" + name); }
    QString codex(const QString& name) const { return home.file(".codex/sessions/2026/01/05/" + name); }

    // One Claude Code assistant line with `tokens` input tokens, spent `secondsAgo` before the fake now.
    QByteArray assistant(qint64 secondsAgo, qint64 tokens, const QByteArray& padding = "text") const {
        return R"({"type":"assistant","timestamp":")" +
               clock.now().addSecs(-secondsAgo).toString(Qt::ISODateWithMs).toUtf8() +
               R"(","message":{"model":"claude-opus-4","content":")" + padding +
               R"(","usage":{"input_tokens":)" + QByteArray::number(tokens) + R"(,"output_tokens":3}}})" +
               "\n";
    }
    static QByteArray tokenCount(qint64 total, qint64 cached) {
        return R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)"
               R"({"total_tokens":)" +
               QByteArray::number(total) + R"(,"cached_input_tokens":)" + QByteArray::number(cached) +
               "}}}}\n";
    }
    static QByteArray rateLimit(double primary) {
        return R"({"type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":)"
               R"({"primary":{"used_percent":)" +
               QByteArray::number(primary) + R"(},"secondary":{"used_percent":1}}}})" + "\n";
    }

    static void append(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Writes a file with the modification time `secondsAgo` before the fake now.
    QString write(const QString& path, const QByteArray& bytes, qint64 secondsAgo = 60) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write(bytes), bytes.size());
        EXPECT_TRUE(f.flush());
        EXPECT_TRUE(f.setFileTime(clock.now().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
        return path;
    }

    // A full scan without a cache and a rescan through the kept cache must agree, for every reader.
    void expectRescanMatchesFullScan(const char* step, double hours = 168) {
        SCOPED_TRACE(step);
        const TokenEvents claudeFull = UsageReader::claudeEvents(home.path(), hours);
        EXPECT_EQ(UsageReader::claudeEvents(home.path(), hours, &cache), claudeFull);
        const TokenEvents codexFull = UsageReader::codexEvents(home.path(), hours);
        EXPECT_EQ(UsageReader::codexEvents(home.path(), hours, &cache), codexFull);
        EXPECT_EQ(CodexUsageReader::latest(home.path(), &cache), CodexUsageReader::latest(home.path()));
    }

    test::TempHome home;
    test::FakeClock clock{wholeSecondsNow()};
    UsageCache cache;
};

}  // namespace

TEST_F(UsageCacheRescan, EveryChangeGivesWhatAFullScanGives) {
    write(claude("a.jsonl"), assistant(3600, 1) + assistant(7200, 2));
    write(claude("b.jsonl"), assistant(60, 4) + assistant(8 * 24 * 3600, 8));  // an event older than a week
    // An event that leaves the week once the clock has moved 20 minutes, in a file that stays.
    write(claude("edge.jsonl"), assistant(168 * 3600 - 600, 16) + assistant(30, 32));
    // A file that leaves the week itself two minutes on.
    write(claude("aging.jsonl"), assistant(168 * 3600 - 900, 64), 168 * 3600 - 60);
    write(codex("c1.jsonl"), tokenCount(100, 10) + rateLimit(11), 120);
    write(codex("c2.jsonl"), tokenCount(200, 20) + rateLimit(22), 60);
    expectRescanMatchesFullScan("first scan");

    const QByteArray half = assistant(10, 128);
    const QByteArray big = assistant(5, 256, QByteArray(18 << 20, 'x'));  // read in more than one part
    // Writes are looked at file by file; only entries created, removed or renamed (and five minutes passing)
    // make the folder be walked again.
    enum Walk { noWalk, walk };
    const struct Step {
        const char* name;
        std::function<void()> change;
        qint64 claudeBytesRead;  // the most the rescan may read of the Claude logs; -1: anything
        Walk claudeWalk;
    } steps[] = {
        {"nothing changed", [] {}, 0, noWalk},
        {"append", [&] { append(claude("a.jsonl"), assistant(20, 512)); }, 1 + assistant(20, 512).size(),
         noWalk},
        // A complete line whose newline is not written yet counts, and is read again once it comes.
        {"line without its newline", [&] { append(claude("a.jsonl"), assistant(15, 1024).chopped(1)); }, -1,
         noWalk},
        {"its newline and half a line", [&] { append(claude("a.jsonl"), "\n" + half.left(40)); },
         1 + assistant(15, 1024).size() + 40, noWalk},
        {"the rest of the half line", [&] { append(claude("a.jsonl"), half.mid(40)); }, 1 + half.size(),
         noWalk},
        // The line that runs over into the next part is read on by its own part and once more whole.
        {"an append read in parts", [&] { append(claude("b.jsonl"), big); }, 1 + 3 * big.size(), noWalk},
        {"truncate", [&] { ASSERT_TRUE(QFile::resize(claude("a.jsonl"), assistant(3600, 1).size())); }, -1,
         noWalk},
        // Cut and written anew, larger than before: the bytes before the old end of the lines differ.
        {"rewritten larger in place",
         [&] {
             write(claude("a.jsonl"), assistant(50, 2048) + assistant(40, 4096) + assistant(30, 1) + half);
         },
         -1, noWalk},
        {"replaced by rename",
         [&] {
             write(claude("b.tmp"), assistant(25, 8192));
             ASSERT_TRUE(QFile::remove(claude("b.jsonl")));
             ASSERT_TRUE(QFile::rename(claude("b.tmp"), claude("b.jsonl")));
         },
         -1, walk},
        {"delete", [&] { ASSERT_TRUE(QFile::remove(claude("a.jsonl"))); }, 0, walk},
        {"new file", [&] { write(claude("n.jsonl"), assistant(5, 16384)); }, assistant(5, 16384).size(),
         walk},
        {"codex appends", [&] { append(codex("c2.jsonl"), tokenCount(300, 30) + rateLimit(33)); }, 0, noWalk},
        {"codex truncate", [&] { ASSERT_TRUE(QFile::resize(codex("c2.jsonl"), tokenCount(200, 20).size())); },
         0, noWalk},
        {"newest codex session without readings", [&] { write(codex("c3.jsonl"), tokenCount(5, 1), 0); }, 0,
         noWalk},
        // Nothing on disk changes: the file leaves by its known time.
        {"two minutes later", [&] { clock.advance(std::chrono::minutes(2)); }, 0, noWalk},
        {"20 minutes later", [&] { clock.advance(std::chrono::minutes(20)); }, 0, walk},
    };
    for (const Step& step : steps) {
        const int walksBefore = cache.parts().claudeLogs.walks();
        step.change();
        expectRescanMatchesFullScan(step.name);
        EXPECT_EQ(cache.parts().claudeLogs.walks() - walksBefore, step.claudeWalk == walk ? 1 : 0)
            << step.name;
        if (step.claudeBytesRead >= 0) {
            EXPECT_LE(cache.parts().claude.lastBytesRead(), step.claudeBytesRead) << step.name;
        }
    }
    // Files that left the window are forgotten: b, edge and n remain.
    EXPECT_EQ(cache.parts().claude.entryCount(), 3u);

    // A narrower window and back: each call still agrees with a full scan of its own window.
    write(claude("day.jsonl"), assistant(6 * 3600, 7) + assistant(60, 9));
    expectRescanMatchesFullScan("five hours", 5);
    expectRescanMatchesFullScan("a week again");
}

TEST_F(UsageCacheRescan, NothingChangedReadsNothing) {
    write(claude("a.jsonl"), assistant(60, 1) + assistant(30, 2).chopped(1));
    write(codex("c.jsonl"), tokenCount(100, 10) + rateLimit(40), 60);
    const TokenEvents first = UsageReader::claudeEvents(home.path(), 168, &cache);
    ASSERT_EQ(first.size(), 2);
    ASSERT_TRUE(CodexUsageReader::latest(home.path(), &cache));
    UsageReader::codexEvents(home.path(), 168, &cache);

    EXPECT_EQ(UsageReader::claudeEvents(home.path(), 168, &cache), first);
    EXPECT_EQ(cache.parts().claude.lastBytesRead(), 0);
    EXPECT_EQ(CodexUsageReader::latest(home.path(), &cache)->primaryPct, 40);
    EXPECT_EQ(cache.parts().codexRateLimits.lastBytesRead(), 0);
    EXPECT_EQ(UsageReader::codexEvents(home.path(), 168, &cache).size(), 1);
    EXPECT_EQ(cache.parts().codex.lastBytesRead(), 0);
    // Both agents' folders were walked once, the Codex one shared by its two readers.
    EXPECT_EQ(cache.parts().claudeLogs.walks(), 1);
    EXPECT_EQ(cache.parts().codexLogs.walks(), 1);
}

// A walk lists a file at one size and the agent writes on before the scan reads it (or it is cut meanwhile):
// the scan goes by what the file holds when it is read, also where the listed size cut it into parts.
TEST_F(UsageCacheRescan, AFileChangingBetweenItsListingAndItsReadingIsReadAsItIsThen) {
    const QByteArray long1 = assistant(50, 1, QByteArray(9 << 20, 'x'));
    const QByteArray long2 = assistant(40, 2, QByteArray(9 << 20, 'y'));  // the listed size: two parts
    const QByteArray grown = assistant(30, 4) + assistant(20, 8, QByteArray(9 << 20, 'z')) +
                             assistant(15, 16, QByteArray(9 << 20, 'w')) + assistant(10, 32);
    // The input tokens of the lines read, in file order, from `listed`.
    auto scan = [&](const std::vector<LogFile>& listed) {
        UsageFileCache<ClaudeFileUsage> once(UsageFileCache<ClaudeFileUsage>::Keep::nothing);
        std::vector<qint64> tokens;
        once.scan(
            listed, "\"usage\"", 0,
            [](std::string_view line, simdjson::dom::parser&, ClaudeFileUsage& into) {
                const std::string_view key = "\"input_tokens\":";
                const std::size_t at = line.find(key);
                TokenEvent e;
                e.billable = at == std::string_view::npos ? -1 : std::atoll(line.data() + at + key.size());
                into.events.push_back(e);
            },
            [&](const LogFile&, const ClaudeFileUsage& committed, const ClaudeFileUsage& tail) {
                for (const ClaudeFileUsage* part : {&committed, &tail}) {
                    for (const TokenEvent& e : part->events) {
                        tokens.push_back(e.billable);
                    }
                }
            });
        return tokens;
    };
    const struct {
        const char* name;
        std::function<void()> change;
        std::vector<qint64> tokens;
    } cases[] = {
        {"grown by more than a part", [&] { append(claude("s.jsonl"), grown); }, {1, 2, 4, 8, 16, 32}},
        {"cut to its first line", [&] { ASSERT_TRUE(QFile::resize(claude("s.jsonl"), long1.size())); }, {1}},
        {"cut within its first line", [&] { ASSERT_TRUE(QFile::resize(claude("s.jsonl"), 100)); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(claude("s.jsonl"), long1 + long2);
        const std::vector<LogFile> listed = LogFiles::recentJsonl(home.file(".claude/projects"), 0, 10);
        ASSERT_EQ(listed.size(), 1u);
        ASSERT_GT(listed[0].size, ParallelScan::kPartBytes);
        c.change();
        EXPECT_EQ(scan(listed), c.tokens);
        EXPECT_EQ(scan(LogFiles::recentJsonl(home.file(".claude/projects"), 0, 10)), c.tokens);
    }
}

// A Codex session keeps only its last figures, so a kept scan reads a long one from its end, however the
// figures lie in it, and what is written later forwards.
TEST_F(UsageCacheRescan, ALongCodexSessionIsReadFromItsEnd) {
    const QByteArray filler = R"({"type":"response_item","payload":{"type":"message","content":")" +
                              QByteArray(2000, 'f') + "\"}}\n";
    QByteArray earlyFigures;
    for (int i = 1; i <= 2000; ++i) {
        earlyFigures += tokenCount(i * 10, i) + rateLimit(i % 100);
    }
    QByteArray longFiller;
    for (int i = 0; i < 2000; ++i) {
        longFiller += filler;  // about 4 MB without a figure
    }
    const QByteArray onlyTotal = R"({"type":"event_msg","payload":{"type":"token_count","info":)"
                                 R"({"total_token_usage":{"total_tokens":90000}}}})"
                                 "\n";
    const struct {
        const char* name;
        QByteArray session;
        qint64 billable;
        qint64 cached;
        bool readsAll;  // the figures lie far from the end: the whole file is read, backwards
    } cases[] = {
        {"figures all through", longFiller + earlyFigures, 20000 - 2000, 2000, false},
        {"figures only at the start", earlyFigures + longFiller, 20000 - 2000, 2000, true},
        // The total at the end, the cached count only at the start: both are the last ones reported.
        {"one figure near the end", earlyFigures + longFiller + onlyTotal, 90000 - 2000, 2000, true},
        {"an unfinished last line", longFiller + earlyFigures + tokenCount(30000, 3000).chopped(1),
         30000 - 3000, 3000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsageCache kept;
        write(codex("long.jsonl"), c.session);
        const TokenEvents events = UsageReader::codexEvents(home.path(), 168, &kept);
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].billable, c.billable);
        EXPECT_EQ(events[0].cacheRead, c.cached);
        EXPECT_EQ(UsageReader::codexEvents(home.path(), 168), events);
        if (c.readsAll) {
            EXPECT_GE(kept.parts().codex.lastBytesRead(), c.session.size());
        } else {
            EXPECT_LE(kept.parts().codex.lastBytesRead(), 2 * LineScanner::kLastStretchBytes);
        }

        // Written on (an unfinished line ends first): only what was added is read, the newest figures count.
        const QByteArray added = "\n" + tokenCount(50000, 5000);
        append(codex("long.jsonl"), added);
        const TokenEvents after = UsageReader::codexEvents(home.path(), 168, &kept);
        ASSERT_EQ(after.size(), 1);
        EXPECT_EQ(after[0].billable, 45000);
        EXPECT_LE(kept.parts().codex.lastBytesRead(), added.size() + tokenCount(30000, 3000).size());
        EXPECT_EQ(UsageReader::codexEvents(home.path(), 168), after);

        // The rate limit too: the last reading, read from the end.
        UsageCache limits;
        const auto reading = CodexUsageReader::latest(home.path(), &limits);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->primaryPct, 2000 % 100);
        EXPECT_EQ(CodexUsageReader::latest(home.path()), reading);
        if (!c.readsAll) {
            EXPECT_LE(limits.parts().codexRateLimits.lastBytesRead(), 2 * LineScanner::kLastStretchBytes);
        }
    }
}
