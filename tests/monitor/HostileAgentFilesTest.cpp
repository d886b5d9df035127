#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <functional>

#include "monitor/AccountReader.h"
#include "monitor/AgentConnector.h"
#include "monitor/ClaudeConnector.h"
#include "monitor/CodexConnector.h"
#include "monitor/GenericUsageReader.h"
#include "support/HostileFile.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

using namespace orvik;
using namespace orvik::test;

// The agents' files are read where the agents and the user keep them. A pipe there (nobody writing to it),
// a link to /dev/zero or a file far beyond any real one is refused at once, without loading it, and nothing
// is written over it.
TEST(HostileAgentFiles, EveryReaderRefusesPipesDevicesAndHugeFilesAtOnce) {
    const struct {
        const char* reader;
        const char* file;  // under the home
        QByteArray head;   // what a huge file starts with: a file the reader would accept
        qint64 limit;
        std::function<bool(const QString& home)> refused;
    } cases[] = {
        {"Claude Code's settings", ".claude/settings.json", "{}", kMaxAgentFileBytes,
         [](const QString& home) { return !ClaudeConnector::readSettings(home + "/.claude/settings.json"); }},
        {"Claude Code's hook registration", ".claude/settings.json", "{}", kMaxAgentFileBytes,
         [](const QString& home) {
             const ScopedEnv path("ORVIK_SETTINGS_PATH", QFile::encodeName(home + "/.claude/settings.json"));
             return !ClaudeConnector::connect();
         }},
        {"Codex's config", ".codex/config.toml", "[features]\nhooks = true\n", kMaxAgentFileBytes,
         [](const QString& home) {
             const ScopedEnv path("ORVIK_CODEX_CONFIG_PATH", QFile::encodeName(home + "/.codex/config.toml"));
             return !CodexConnector::enableHooksFeature();
         }},
        {"Claude Code's account", ".claude.json", R"({"oauthAccount":{"displayName":"Ada"}})",
         AccountReader::kMaxClaudeStateBytes,
         [](const QString& home) { return !AccountReader::claude(home); }},
        {"Codex's login", ".codex/auth.json", R"({"email":"c@x"})", 1LL << 20,
         [](const QString& home) { return !AccountReader::codex(home); }},
    };
    for (const auto& c : cases) {
        for (const Hostile kind : kHostileKinds) {
            TempHome home;
            const QString path = home.file(c.file);
            ASSERT_TRUE(makeHostile(kind, path, c.limit, c.head)) << c.reader;
            const QFileInfo before(path);
            const ChildRun run = runInChild([&] { return c.refused(home.path()) ? 1 : 0; });
            EXPECT_TRUE(run.finished) << c.reader << ", " << hostileName(kind) << ": the read must not block";
            EXPECT_EQ(run.value, 1) << c.reader << ", " << hostileName(kind);
            EXPECT_LT(run.grownBytes, kRefusalGrowth) << c.reader << ", " << hostileName(kind);
            const QFileInfo after(path);
            EXPECT_EQ(after.isSymLink(), before.isSymLink()) << c.reader << ", " << hostileName(kind);
            EXPECT_EQ(after.size(), before.size()) << c.reader << ", " << hostileName(kind);
        }
    }
}

// A usage log of any size is read line by line, in bounded memory: a long session's log of real lines, a
// ".json" file past the size parsed whole, and a file that ends in 64 MiB without a line break.
TEST(HostileAgentFiles, AHugeUsageLogIsReadLineByLine) {
    const QByteArray line = R"({"usage":{"input_tokens":3}})"
                            "\n";
    QByteArray block;
    while (block.size() < (1 << 20)) {
        block += R"({"type":"user","text":")" + QByteArray(1000, 't') + "\"}\n";
    }
    const struct {
        const char* name;
        std::function<bool(const QString& path)> make;
    } rows[] = {
        {"huge.jsonl",
         [&](const QString& path) {
             QFile file(path);
             if (!file.open(QIODevice::WriteOnly)) {
                 return false;
             }
             file.write(line);
             for (int i = 0; i < 66; ++i) {
                 file.write(block);
             }
             return file.write(line) == line.size();
         }},
        {"huge.json",
         [&](const QString& path) {
             QFile file(path);
             if (!file.open(QIODevice::WriteOnly)) {
                 return false;
             }
             for (int i = 0; i < 66; ++i) {
                 file.write(block);
             }
             return file.write(line + line) == 2 * line.size();
         }},
        {"zeros.jsonl",
         [&](const QString& path) {
             return makeHostile(Hostile::oversized, path, GenericUsageReader::kMaxArrayFileBytes,
                                line + line);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempHome home;
        home.write(".gemini/x/small.jsonl", line);
        const QString path = home.file(QStringLiteral(".gemini/x/") + row.name);
        ASSERT_TRUE(row.make(path));
        ASSERT_GT(QFileInfo(path).size(), GenericUsageReader::kMaxArrayFileBytes);
        const ChildRun run = runInChild([&] {
            qint64 billable = 0;
            for (const TokenEvent& e : GenericUsageReader::events(".gemini", home.path(), 168, "gemini")) {
                billable += e.billable;
            }
            return int(billable);
        });
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.value, 3 + 6) << "the small log and both lines of the huge one";
        EXPECT_LT(run.grownBytes, 48LL << 20);
    }
}
