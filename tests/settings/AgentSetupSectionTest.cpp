/*
 * Tests the section that shows one agent's usage and lets the user write or remove its hook. The
 * usage text and the footer are checked as static functions of their inputs. The other tests
 * prepare files under the fixture's home or set the detected agents, then build the store, then
 * the form, and pick a section by agent id. Clicks on its buttons are judged in three places that
 * must agree: the hook file on disk, the monitor's connected flag and the section's labels. Where
 * a write must fail, the file has to keep its exact bytes.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <limits>

#include "SettingsFixture.h"
#include "monitor/ClaudeConnector.h"
#include "monitor/CodexConnector.h"
#include "monitor/CursorConnector.h"
#include "settings/AgentSetupSection.h"
#include "settings/AgentsForm.h"
#include "store/PetStore.h"
#include "support/FileSizeLimit.h"

using namespace orvik;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Without livePct the agent has no live limit at all, which is a different case from a limit whose
// share is zero or not a number.
DetectedAgent agent(qint64 windowTokens, qint64 weekTokens, std::optional<double> livePct = std::nullopt) {
    DetectedAgent a;
    a.id = QStringLiteral("claude");
    a.name = QStringLiteral("Claude Code");
    a.windowTokens = windowTokens;
    a.weekTokens = weekTokens;
    if (livePct) {
        a.liveLimit = LiveRateLimit{*livePct, 10, std::nullopt, std::nullopt, {}};
    }
    return a;
}

// A file that is missing or cannot be opened reads as empty, so entries() counts 0 for it instead
// of failing.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// How often the hook command stands in the file as a JSON string.
int entries(const QString& path, const QString& command) {
    // A JSON document holds an array or an object at its top, so the command is wrapped in an
    // array and the brackets are cut off again: run "x" becomes ["run \"x\""] and then "run
    // \"x\"". The escapes then match the file's, and the outer quotes keep a longer command that
    // merely contains this one from being counted.
    const QByteArray quoted =
        QJsonDocument(QJsonArray{command}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return int(read(path).count(quoted));
}

class AgentSetupSectionTest : public test::SettingsFixture {
protected:
    // Returns null for an unknown id. The pointer belongs to the form and ends with it.
    AgentSetupSection* section(AgentsForm& form, const QString& id) {
        for (AgentSetupSection* s : form.sections()) {
            if (s->guide().id() == id) {
                return s;
            }
        }
        return nullptr;
    }
};

}  // namespace

// A finite share is cut, not rounded, so 42.9 shows 42% and 99.99 never claims 100%; -0.5 becomes
// 0%, without a minus sign. The 1e12 row needs a type wider than 32 bits. A live limit with an
// infinite share is not printed but still counts as a record, hence 有记录 for an agent with no
// tokens at all.
TEST(AgentSetupSectionUsage, TextFollowsTheLiveLimitThenTheWindowThenTheWeek) {
    const struct {
        std::optional<DetectedAgent> agent;
        QString text;
    } cases[] = {
        {agent(12'345, 20'000, 42.9), "官方窗 42% · 5h 12K"},
        {agent(12'345, 20'000, 99.99), "官方窗 99% · 5h 12K"},
        {agent(12'345, 20'000, 0.4), "官方窗 0% · 5h 12K"},
        {agent(0, 0, 55.0), "官方窗 55% · 5h 0"},  // a live limit alone counts as usage
        {agent(999, 999), "5h 999"},
        {agent(1'000, 1'000), "5h 1K"},
        {agent(1'500'000, 1'500'000), "5h 1.5M"},
        {agent(0, 3'000), "有记录"},
        {agent(0, 0), "暂无"},
        {std::nullopt, "暂无"},
        // A share that is not a number is passed over, and nothing is cast from it.
        {agent(12'345, 20'000, kNaN), "5h 12K"},
        {agent(0, 3'000, kInf), "有记录"},
        {agent(0, 0, -kInf), "有记录"},
        {agent(12'345, 0, -0.5), "官方窗 0% · 5h 12K"},
        {agent(12'345, 0, 1e12), "官方窗 1000000000000% · 5h 12K"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AgentSetupSection::usageText(c.agent), c.text) << c.text.toStdString();
    }
}

// The first argument is whether the agent is installed, the second whether it has usage. Without
// an install the second makes no difference, so both of those rows expect the same text.
TEST(AgentSetupSectionUsage, FooterByInstallAndUsage) {
    EXPECT_EQ(AgentSetupSection::hintFooter(true, true),
              "Hook 不会自动写入；仅 Orvik 添加的命令会被删除按钮移除。");
    EXPECT_EQ(AgentSetupSection::hintFooter(true, false), "用过该工具后点「重新扫描」以读取用量。");
    EXPECT_EQ(AgentSetupSection::hintFooter(false, false), "请在终端安装并登录该 CLI。Orvik 不代登。");
    EXPECT_EQ(AgentSetupSection::hintFooter(false, true), "请在终端安装并登录该 CLI。Orvik 不代登。");
}

// Takes each agent through the whole cycle of write, write again and remove. One store and one
// form serve all three, so a section must act on its own agent's file and flag.
TEST_F(AgentSetupSectionTest, WriteRewriteAndRemoveEachAgentsHook) {
    const struct {
        QString id;
        QString probe;
        QString file;
        QString command;
        QString shownPath;
    } agents[] = {
        {"claude", ".claude/projects", claudeSettings(), ClaudeConnector::command(),
         "~/.claude/settings.json"},
        {"codex", ".codex/sessions", codexHooks(), CodexConnector::command(), "~/.codex/hooks.json"},
        {"cursor", ".cursor", cursorHooks(), CursorConnector::command(), "~/.cursor/hooks.json"},
    };
    for (const auto& a : agents) {
        // The probe folders alone make the agents count as installed; no detected agent is set.
        // They must exist before the form is built.
        QDir().mkpath(home.file(a.probe));
    }
    PetStore& store = makeStore();
    AgentsForm form(store);
    for (const auto& a : agents) {
        SCOPED_TRACE(a.id.toStdString());
        AgentSetupSection* s = section(form, a.id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(labelText(s, "installed"), "已发现");
        EXPECT_EQ(labelText(s, "hook"), "未写入");
        EXPECT_EQ(labelText(s, "configPath"),
                  a.shownPath);  // the fixed text, though the file lives elsewhere
        EXPECT_FALSE(showsText(s, "已写入。完成/需拍板时会进 inbox（总闸开启时生效）。"));
        QAbstractButton* write = button(s, "写入 Hook");
        ASSERT_NE(write, nullptr);
        EXPECT_TRUE(write->isEnabled());
        EXPECT_FALSE(button(s, "删除 Hook")->isEnabled());  // nothing to remove yet

        write->click();
        // The count differs by agent, so it is taken after the first write and serves as the
        // measure for the second one.
        const int written = entries(a.file, a.command);  // one per event the agent reports
        EXPECT_GT(written, 0) << read(a.file).toStdString();
        // The flag in the monitor has to change with the file, since the hook label and the button
        // wording are checked against the same state below.
        EXPECT_TRUE(store.monitor().agentConnected(a.id));
        EXPECT_EQ(labelText(s, "note"), "已写入。完成/需拍板时会进 inbox（总闸开启时生效）。");
        EXPECT_EQ(labelText(s, "hook"), "已写入");
        // Once the hook is in place the button is found under its new wording, so the lookup
        // itself checks the change of text.
        ASSERT_NE(button(s, "重新写入 Hook"), nullptr);
        EXPECT_TRUE(button(s, "删除 Hook")->isEnabled());

        button(s, "重新写入 Hook")->click();
        EXPECT_EQ(entries(a.file, a.command), written);  // written twice, held once
        EXPECT_EQ(labelText(s, "note"), "已写入。完成/需拍板时会进 inbox（总闸开启时生效）。");

        button(s, "删除 Hook")->click();
        EXPECT_EQ(entries(a.file, a.command), 0);
        EXPECT_FALSE(store.monitor().agentConnected(a.id));
        EXPECT_EQ(labelText(s, "note"), "已删除 Orvik 的 Hook。");
        EXPECT_NE(button(s, "写入 Hook"), nullptr);
        EXPECT_FALSE(button(s, "删除 Hook")->isEnabled());
    }
    // Codex runs hooks only with its feature switch on, which removing leaves in place.
    EXPECT_TRUE(read(codexConfig()).contains("hooks = true")) << read(codexConfig()).toStdString();
}

TEST_F(AgentSetupSectionTest, AFileThatCannotBeReadOrWrittenStaysAsItWas) {
    QDir().mkpath(home.file(".claude/projects"));
    // The // note and the comma before the closing brace are not JSON. Rewriting such a file from
    // a parsed form would lose the user's note, so it has to be refused whole.
    const QByteArray unparsable = "{ \"model\": \"opus\", // the user's own note\n}";
    const QByteArray valid = "{\n    \"model\": \"opus\"\n}\n";
    // This and the next content are valid JSON with "hooks" in a shape that has no place for
    // another command. Replacing the value would destroy the user's own entry.
    const QByteArray hooksNotAnObject = "{\n    \"hooks\": [\"my-own-hook\"]\n}\n";
    const QByteArray eventNotAList = "{\n    \"hooks\": {\n        \"Stop\": \"my-own-hook\"\n    }\n}\n";
    const QString permissions = "写入失败，检查文件权限。";
    // This note names the file where it really lies, with the home shortened to ~, unlike the
    // fixed text of the configPath label.
    const QString shapeKept =
        "未写入：~/agents/claude/settings.json 中 \"hooks\" 部分的结构 Orvik 不会改动，文件保持原样。";
    const struct {
        const char* what;
        QByteArray content;
        bool readOnlyFolder;
        QString note;
    } cases[] = {
        {"unparsable", unparsable, false, permissions},
        {"read-only folder", valid, true, permissions},
        {"\"hooks\" not an object", hooksNotAnObject, false, shapeKept},
        {"an event's value not a list", eventNotAList, false, shapeKept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        home.write("agents/claude/settings.json", c.content);
        const QString folder = QFileInfo(claudeSettings()).absolutePath();
        // Kept so that the folder can be given back its rights before the next case writes into
        // it.
        const auto writable = QFile::permissions(folder);
        PetStore& store = makeStore();
        AgentsForm form(store);
        AgentSetupSection* s = section(form, "claude");
        ASSERT_NE(s, nullptr);
        {
            // The limit lives in this inner block, so it is lifted right after the click and
            // cannot disturb the checks or the next case's setup.
            std::optional<test::FileSizeLimit> full;
            if (c.readOnlyFolder) {
                // Read and execute let the folder be listed and entered, but no file can be
                // created or renamed in it. The rights of settings.json itself are left alone.
                ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
                if (geteuid() == 0) {
                    // Root writes into read-only folders: a full disk fails the write instead.
                    full.emplace(16);
                    // Without a working limit root's write would go through and the case would
                    // test nothing.
                    ASSERT_TRUE(full->ok());
                }
            }
            button(s, "写入 Hook")->click();
        }
        QFile::setPermissions(folder, writable);
        // A byte comparison also catches a file that was merely reformatted with the same values.
        EXPECT_EQ(read(claudeSettings()), c.content);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"settings.json"});  // no temporary left
        EXPECT_EQ(labelText(s, "note"), c.note);
        // A failed write must not leave the section claiming a hook, so label and button stay as
        // before the click.
        EXPECT_EQ(labelText(s, "hook"), "未写入");
        EXPECT_NE(button(s, "写入 Hook"), nullptr);
    }
}

TEST_F(AgentSetupSectionTest, InstalledStateDecidesTheButtonsAndTheFooter) {
    // Codex is detected with a week's usage though its probe folder is gone; Claude's folder exists without
    // usage; Cursor is not there at all.
    QDir().mkpath(home.file(".claude/projects"));
    PetStore& store = makeStore();
    DetectedAgent codex;
    codex.id = "codex";
    codex.name = "Codex";
    // The five-hour count is left unset, so the 3,000 tokens of the week lead to 有记录 rather than a
    // 5h figure.
    codex.weekTokens = 3'000;
    // Set before the form is built, so the Codex section has its agent from the start.
    store.monitor().setDetected({codex});
    AgentsForm form(store);

    const struct {
        QString id;
        QString installed;
        QString usage;
        QString footer;
        bool writable;
    } rows[] = {
        {"claude", "已发现", "暂无", "用过该工具后点「重新扫描」以读取用量。", true},
        {"codex", "已发现", "有记录", "Hook 不会自动写入；仅 Orvik 添加的命令会被删除按钮移除。", true},
        {"cursor", "未安装", "暂无", "请在终端安装并登录该 CLI。Orvik 不代登。", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id.toStdString());
        AgentSetupSection* s = section(form, r.id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(labelText(s, "installed"), r.installed);
        EXPECT_EQ(labelText(s, "usage"), r.usage);
        EXPECT_EQ(s->footer(), r.footer);
        ASSERT_NE(button(s, "写入 Hook"), nullptr);
        // Writing depends on the install alone: Claude without usage may be written, Cursor may
        // not.
        EXPECT_EQ(button(s, "写入 Hook")->isEnabled(), r.writable);
        EXPECT_FALSE(button(s, "删除 Hook")->isEnabled());
    }

    // Not installed: the button does nothing and no file appears.
    button(section(form, "cursor"), "写入 Hook")->click();
    EXPECT_FALSE(QFile::exists(cursorHooks()));
    // No note at all, as opposed to an error text: the click on a disabled button never reaches
    // the writing code.
    EXPECT_FALSE(section(form, "cursor")->note().has_value());

    // A hook registered by hand on an agent that is gone still cannot be removed from here.
    store.monitor().setAgentConnected("cursor", true);
    EXPECT_EQ(labelText(section(form, "cursor"), "hook"), "已写入");
    // Removing needs both a registered hook and an installed agent; here the first holds and the
    // second does not.
    EXPECT_FALSE(button(section(form, "cursor"), "删除 Hook")->isEnabled());
}
