#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <string>
#include <vector>

#include "monitor/LogFiles.h"
#include "platform/LineScanner.h"
#include "platform/NeedleFinder.h"
#include "platform/Random.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

// The plain definition the scanner must agree with: split at line feeds, keep the lines holding the needle.
std::vector<std::string> referenceLines(const std::string& text, const std::string& needle) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        if (line.find(needle) != std::string::npos && !(last && line.empty())) {
            lines.push_back(line);
        }
        if (last) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Random text made of the needle's own bytes, quotes and newlines, so near-misses and needles across chunk
// edges are common; some lines are far longer than the chunk.
std::string randomText(const std::string& needle, int lines) {
    const std::string alphabet = needle + "\"x: ";
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const int length = Random::chance(0.1) ? Random::between(200, 900) : Random::between(0, 40);
        for (int k = 0; k < length; ++k) {
            if (Random::chance(0.02)) {
                text += needle;
            } else {
                text += alphabet[std::size_t(Random::between(0, int(alphabet.size()) - 1))];
            }
        }
        if (i + 1 < lines || Random::chance(0.5)) {
            text += '\n';
        }
    }
    return text;
}

// What a file cut into parts gave: the lines, those of them handed on as the unfinished last line, and the
// greatest end of complete lines that any part reported.
struct PartsResult {
    std::vector<std::string> lines;
    std::vector<std::string> openTail;
    qint64 completeEnd = -1;
    std::string padding;  // what followed each line in memory, of no particular content
};

PartsResult scanParts(LineScanner& scanner, const QString& path, const std::vector<qint64>& cuts) {
    PartsResult got;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    EXPECT_GE(fd, 0);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        scanner.scan(fd, cuts[i], cuts[i + 1], [&](std::string_view line) {
            got.lines.emplace_back(line);
            // A parser reads the padding after a line: under the sanitizers, a missing one fails here.
            got.padding.append(line.data() + line.size(), LineScanner::kPadding);
            if (scanner.inOpenTail()) {
                got.openTail.emplace_back(line);
            }
        });
        got.completeEnd = std::max(got.completeEnd, scanner.completeEnd());
    }
    ::close(fd);
    return got;
}

}  // namespace

TEST(UsageNeedleFinder, AgreesWithPlainSearchAtEveryOffset) {
    Random::seed(7);
    for (const std::string needle : {"\"usage\"", "token_count", "\"rate_limits\"", "ab", "q"}) {
        for (int round = 0; round < 200; ++round) {
            const std::string text = randomText(needle, Random::between(1, 6));
            const NeedleFinder finder(needle);
            for (std::size_t from = 0; from <= std::min<std::size_t>(text.size(), 70); ++from) {
                const char* hit = finder.find(text.data() + from, text.data() + text.size());
                const std::size_t expected = text.find(needle, from);
                ASSERT_EQ(hit == nullptr ? std::string::npos : std::size_t(hit - text.data()), expected)
                    << needle << " in \"" << text << "\" from " << from;
            }
        }
    }
}

// Chunks of a few bytes make every carried, discarded and re-read long line happen many times per file.
TEST(UsageLineScanner, MatchesPlainSplitForAnyChunkAndAnyCutIntoParts) {
    test::TempHome home;
    Random::seed(11);
    const std::string needle = "\"usage\"";
    for (int round = 0; round < 80; ++round) {
        const std::string text = randomText(needle, Random::between(1, 30));
        const QString path = home.write("log.jsonl", QByteArray::fromStdString(text));
        const std::vector<std::string> expected = referenceLines(text, needle);
        // Where the complete lines end, and the unfinished last line when it holds the needle.
        const std::size_t lastNewline = text.rfind('\n');
        const qint64 completeEnd = lastNewline == std::string::npos ? -1 : qint64(lastNewline) + 1;
        const std::string tail = text.substr(completeEnd < 0 ? 0 : std::size_t(completeEnd));
        std::vector<std::string> openTail;
        if (tail.find(needle) != std::string::npos) {
            openTail.push_back(tail);
        }
        for (const std::size_t chunk :
             {std::size_t(1), std::size_t(3), std::size_t(16), std::size_t(257), std::size_t(1) << 20}) {
            LineScanner scanner(needle, chunk);
            // Random cuts: every line belongs to the part it starts in, so the parts together give each once.
            std::vector<qint64> cuts{0};
            for (int k = Random::between(0, 4); k > 0; --k) {
                cuts.push_back(Random::between(1, int(text.size()) + 2));
            }
            std::sort(cuts.begin(), cuts.end());
            cuts.push_back(LineScanner::kToEnd);
            for (const std::vector<qint64>& parts : {std::vector<qint64>{0, LineScanner::kToEnd}, cuts}) {
                const PartsResult got = scanParts(scanner, path, parts);
                ASSERT_EQ(got.lines, expected) << "chunk " << chunk << ", " << parts.size() - 1 << " parts";
                ASSERT_EQ(got.openTail, openTail)
                    << "chunk " << chunk << ", " << parts.size() - 1 << " parts";
                ASSERT_EQ(got.completeEnd, completeEnd)
                    << "chunk " << chunk << ", " << parts.size() - 1 << " parts";
            }
        }
    }
}

TEST(UsageLineScanner, LongLinesAreHandedOnWholeWhereverTheNeedleSits) {
    test::TempHome home;
    const std::string filler(5000, 'x');
    // A long line without the needle, one with it only at its very end, and a short one.
    const std::string text = filler + "\n" + filler + "\"usage\"\n" + "{\"usage\"}";
    const QString path = home.write("log.jsonl", QByteArray::fromStdString(text));
    LineScanner scanner("\"usage\"", 64);
    std::vector<std::string> got;
    ASSERT_TRUE(scanner.scanFile(QFile::encodeName(path).constData(),
                                 [&](std::string_view line) { got.emplace_back(line); }));
    EXPECT_EQ(got, (std::vector<std::string>{filler + "\"usage\"", "{\"usage\"}"}));
}

TEST(UsageLineScanner, UnreadableFileReportsFailure) {
    test::TempHome home;
    LineScanner scanner("x");
    int lines = 0;
    EXPECT_FALSE(scanner.scanFile(QFile::encodeName(home.file("missing.jsonl")).constData(),
                                  [&](std::string_view) { ++lines; }));
    // A folder opens but every read fails.
    EXPECT_FALSE(
        scanner.scanFile(QFile::encodeName(home.path()).constData(), [&](std::string_view) { ++lines; }));
    EXPECT_EQ(lines, 0);
}

TEST(UsageLogFiles, WalkSkipsHiddenLinksOtherExtensionsAndOldFiles) {
    test::TempHome home;
    const QString root = home.file(".claude/projects");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto make = [&](const QString& rel, qint64 secondsAgo = 60) {
        test::TempHome::touch(home.write(".claude/projects/" + rel, "{}\n"), secondsAgo);
    };
    make("p1/a.jsonl");
    make("p1/deep/er/b.jsonl");
    make("p2/c.jsonl");
    make("p2/upper.JSONL");
    make("p2/d.json");
    make("p2/jsonl");
    make("p2/.hidden.jsonl");
    make(".hiddendir/e.jsonl");
    make("p3/old.jsonl", 8 * 24 * 3600);
    make("p3/edge.jsonl", 7 * 24 * 3600 - 5);
    QDir().mkpath(home.file("outside"));
    test::TempHome::touch(home.write("outside/f.jsonl", "{}\n"), 60);
    ASSERT_TRUE(QFile::link(home.file("outside/f.jsonl"), root + "/p1/link.jsonl"));
    ASSERT_TRUE(QFile::link(home.file("outside"), root + "/linkdir"));
    QDir().mkpath(root + "/p4/dir.jsonl");

    std::vector<std::string> names;
    for (const LogFile& f : LogFiles::recentJsonl(root, now - 7 * 24 * 3600 * 1000LL, 400)) {
        names.push_back(f.path.substr(std::size_t(QFile::encodeName(root).size()) + 1));
        EXPECT_GT(f.size, 0);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"p1/a.jsonl", "p1/deep/er/b.jsonl", "p2/c.jsonl", "p3/edge.jsonl"}));

    // A root that is itself a link to a folder is walked.
    ASSERT_TRUE(QFile::link(root, home.file("rootlink")));
    EXPECT_EQ(LogFiles::recentJsonl(home.file("rootlink"), now - 3600'000LL * 168, 400).size(), 4u);
    EXPECT_TRUE(LogFiles::recentJsonl(home.file("nowhere"), 0, 400).empty());
}

TEST(UsageLogFiles, CapKeepsTheFirstFilesInWalkOrder) {
    test::TempHome home;
    for (int i = 0; i < 500; ++i) {
        home.write(QStringLiteral(".codex/sessions/2026/01/%1/s%2.jsonl").arg(i % 7).arg(i), "{}\n");
    }
    const QString root = home.file(".codex/sessions");
    std::vector<std::string> walkOrder;
    LogFiles::walk(
        root, [](std::string_view) { return true; },
        [&](const LogFile& f) {
            walkOrder.push_back(f.path);
            return true;
        });
    ASSERT_EQ(walkOrder.size(), 500u);
    const std::vector<LogFile> capped = LogFiles::recentJsonl(root, 0, 400);
    ASSERT_EQ(capped.size(), 400u);
    for (std::size_t i = 0; i < capped.size(); ++i) {
        ASSERT_EQ(capped[i].path, walkOrder[i]);
    }
}
