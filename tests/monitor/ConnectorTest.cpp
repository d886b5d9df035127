/*
 * Checks how our hooks are put into and taken out of the agents' own configuration files, and how
 * guard decisions are written. The connectors share one contract, run over connectorCases: install
 * the scripts, read the agent's file, change only our entries, write it back, and refuse without
 * writing when the file cannot be understood. The later tests cover what differs between Claude,
 * Gemini, Cursor, Codex with its extra TOML switch, and the permission guard, mostly on JSON
 * objects in memory. A HookTestHome must exist before a path or command is asked for, since those
 * depend on it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <functional>
#include <map>

#include "HookTestHome.h"
#include "monitor/ActConnector.h"
#include "monitor/AgentConnector.h"
#include "monitor/ClaudeConnector.h"
#include "monitor/ClaudeStyleHookMerger.h"
#include "monitor/CodexConnector.h"
#include "monitor/ConnectorRegistry.h"
#include "monitor/CursorConnector.h"
#include "monitor/GeminiConnector.h"
#include "monitor/HookScript.h"
#include "platform/Json.h"
#include "platform/OrvikHome.h"
#include "support/FileSizeLimit.h"

using namespace orvik;
using test::HookTestHome;

namespace {

// settings["hooks"][event]
QJsonValue hooksOf(const QJsonObject& settings, const char* event) {
    // toObject gives an empty object for a value of another type, so a missing or odd "hooks" ends
    // in an undefined value and the comparison fails instead of the test crashing.
    return settings.value("hooks").toObject().value(QLatin1String(event));
}

// A missing or unreadable file gives an empty object, the same as a file holding {}. Where that
// difference matters, the tests also check the bytes or that the file exists.
QJsonObject parsedFile(const QString& path) {
    return json::parseObject(HookTestHome::read(path)).value_or(QJsonObject());
}

// QFile::copy does not overwrite, hence the removal first. The mode is set to owner read and write
// because a copy takes over the fixture's own permissions, and the test of file modes expects
// exactly these.
void copyFixture(const QString& name, const QString& to) {
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(test::hookFixture(name), to)) << name.toStdString();
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

// The guard switch's own steps (the store's setActConnected).
Result<void> guardOn() {
    // The script comes first: if it cannot be installed, the settings are not touched and do not
    // name a command that is not there.
    if (auto installed = HookScript::install(); !installed) {
        return installed.error();
    }
    return ClaudeConnector::updateSettings(ClaudeConnector::settingsPath(), ActConnector::added,
                                           ActConnector::events());
}

Result<void> guardOff() {
    return ClaudeConnector::updateSettings(ClaudeConnector::settingsPath(), ActConnector::removed);
}

// The guard counts as in place if taking it out would change the settings, so this follows the
// same matching rule as removal.
bool guardInPlace() {
    const QJsonObject settings = ClaudeConnector::readSettingsForTest(ClaudeConnector::settingsPath());
    return ActConnector::removed(settings) != settings;
}

// One agent file and the operations on it: each registered agent connector, and the permission guard.
struct ConnectorCase {
    QString name;
    // A function rather than a string, because the cases are listed before the temporary home of
    // each run exists. The path must be worked out after that.
    std::function<QString()> path;
    std::function<Result<void>()> connect;
    std::function<Result<void>()> disconnect;
    std::function<bool()> connected;
};

std::vector<ConnectorCase> connectorCases() {
    std::vector<ConnectorCase> cases;
    for (const AgentConnector* agent : ConnectorRegistry::all()) {
        // The lambdas copy the pointer, since the loop variable is gone by the time they run.
        cases.push_back({agent->id(), [agent] { return agent->configPath(); },
                         [agent] { return agent->connect(); }, [agent] { return agent->disconnect(); },
                         [agent] { return agent->isConnected(); }});
    }
    // The guard edits the same file as the Claude connector but only its own entries, so it has to
    // pass the same tests.
    cases.push_back({"guard", ClaudeConnector::settingsPath, guardOn, guardOff, guardInPlace});
    return cases;
}

// The realistic agent file each case starts from.
QString fixtureOf(const QString& name) {
    static const std::map<QString, QString> fixtures{{"claude", "claude-settings.json"},
                                                     {"gemini", "gemini-settings.json"},
                                                     {"codex", "codex-hooks.json"},
                                                     {"cursor", "cursor-hooks.json"},
                                                     {"guard", "claude-settings.json"}};
    // at throws for an unknown name, so a newly registered connector needs an entry here before
    // these tests can run.
    return fixtures.at(name);
}

// The written file with the temporary home replaced by "@HOME@", so golden files hold no machine path.
QByteArray withHomeMarked(const QByteArray& bytes, const HookTestHome& home) {
    // QByteArray::replace works in place, so it is done on a copy.
    QByteArray out = bytes;
    return out.replace(home.path().toUtf8(), "@HOME@");
}

void expectGolden(const QString& written, const QString& goldenName, const HookTestHome& home) {
    const QByteArray actual = withHomeMarked(HookTestHome::read(written), home);
    const QByteArray golden = HookTestHome::read(test::hookFixture(goldenName));
    if (golden.isEmpty()) {
        QFile out(QStringLiteral("/tmp/") + goldenName);
        out.open(QIODevice::WriteOnly);
        out.write(actual);
    }
    // Compared as std::string so that a mismatch is printed as readable text.
    EXPECT_EQ(actual.toStdString(), golden.toStdString()) << goldenName.toStdString();
}

}  // namespace

// Connect on a copy of a realistic file matches the golden file, a second connect changes no byte, and
// disconnect gives back exactly the user's own object.
TEST(ConnectorGolden, ConnectIsIdempotentAndDisconnectRestoresTheUsersFile) {
    for (const auto& c : connectorCases()) {
        SCOPED_TRACE(c.name.toStdString());
        HookTestHome home;
        copyFixture(fixtureOf(c.name), c.path());
        // Codex has a second file. Starting from a realistic one makes connect edit it rather than
        // create it.
        if (c.name == QLatin1String("codex")) {
            copyFixture(QStringLiteral("codex-config.toml"), CodexConnector::configPath());
        }
        const QJsonObject original = parsedFile(c.path());
        // The fixture must not hold our hooks yet; otherwise the steps below would prove nothing.
        ASSERT_FALSE(c.connected());

        ASSERT_TRUE(c.connect()) << c.connect().error().message.toStdString();
        EXPECT_TRUE(c.connected());
        expectGolden(c.path(), QStringLiteral("%1.connected.json").arg(c.name), home);
        // Compared byte for byte, so a second connect may neither add a duplicate entry nor change
        // the layout.
        const QByteArray once = HookTestHome::read(c.path());
        ASSERT_TRUE(c.connect());
        EXPECT_EQ(HookTestHome::read(c.path()), once);

        ASSERT_TRUE(c.disconnect());
        EXPECT_FALSE(c.connected());
        // Compared as objects, because connect has rewritten the file in its own layout and the
        // user's spacing is not restored.
        EXPECT_EQ(parsedFile(c.path()), original);
        // Disconnecting again finds nothing of ours and still succeeds without changing the
        // content.
        ASSERT_TRUE(c.disconnect());
        EXPECT_EQ(parsedFile(c.path()), original);
    }
}

TEST(ConnectorGolden, CodexSwitchesTheFeatureOnOnceAndLeavesItOnDisconnect) {
    HookTestHome home;
    copyFixture(QStringLiteral("codex-config.toml"), CodexConnector::configPath());
    ASSERT_TRUE(CodexConnector::connect());
    expectGolden(CodexConnector::configPath(), QStringLiteral("codex-config.connected.toml"), home);

    struct stat before {};
    // The inode tells whether the file was written at all: an atomic write renames a new file into
    // place, which would give another number even with the same bytes.
    ASSERT_EQ(::stat(CodexConnector::configPath().toLocal8Bit().constData(), &before), 0);
    const QByteArray connected = HookTestHome::read(CodexConnector::configPath());
    ASSERT_TRUE(CodexConnector::connect());
    ASSERT_TRUE(CodexConnector::disconnect());
    struct stat after {};
    ASSERT_EQ(::stat(CodexConnector::configPath().toLocal8Bit().constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "an atomic write would have replaced the file";
    // The feature stays on after disconnect, since other hooks of the user may depend on it.
    EXPECT_EQ(HookTestHome::read(CodexConnector::configPath()), connected);
}

TEST(ConnectorFiles, FilesThatCannotBeUnderstoodStayByteForByte) {
    for (const auto& c : connectorCases()) {
        // In turn an object that is not closed, a list and a string at the top level, and bytes
        // that are not valid UTF-8.
        for (const QByteArray& content : {QByteArray("{\"hooks\": {"), QByteArray("[{\"hooks\": {}}]"),
                                          QByteArray("\"text\""), QByteArray("\xff\xfe{}")}) {
            SCOPED_TRACE(c.name.toStdString() + " " + content.toStdString());
            HookTestHome home;
            const QString path = c.path();
            // The case gives an absolute path, while write expects one relative to the home.
            home.write(QDir(home.path()).relativeFilePath(path), content);
            EXPECT_FALSE(c.connect());
            // Disconnect has to fail as well: writing back an empty object in place of something
            // it could not read would destroy the user's file.
            EXPECT_FALSE(c.disconnect());
            EXPECT_EQ(HookTestHome::read(path), content);
            EXPECT_FALSE(c.connected());
        }
    }
}

// A "hooks" value that is no object, or an event value there that is no list, is the user's: connect refuses
// without writing rather than replace it, and disconnect leaves it.
TEST(ConnectorFiles, ValuesOfAnotherShapeAreRefusedNotReplaced) {
    for (const auto& c : connectorCases()) {
        // The third content covers event names of all the connectors, such as Stop for Claude,
        // Gemini and Codex, stop for Cursor and PreToolUse for the guard, so each of them meets at
        // least one odd value of its own.
        for (const QByteArray& content :
             {QByteArray(R"({"hooks": "managed elsewhere", "model": "opus"})"),
              QByteArray(R"({"hooks": ["legacy"]})"),
              QByteArray(R"({"hooks": {"Stop": {"command": "x"}, "stop": "x", "SubagentStop": 1, )"
                         R"("PreToolUse": null, "AfterModel": true}})")}) {
            SCOPED_TRACE(c.name.toStdString() + " " + content.toStdString());
            HookTestHome home;
            const QString path = c.path();
            home.write(QDir(home.path()).relativeFilePath(path), content);
            EXPECT_FALSE(c.connect());
            EXPECT_EQ(HookTestHome::read(path), content);
            EXPECT_FALSE(c.connected());
            (void)c.disconnect();
            // Whether disconnect reports success is left open here. Only the content counts,
            // compared as objects since the file may have been laid out anew.
            EXPECT_EQ(json::parseObject(HookTestHome::read(path)), json::parseObject(content));
        }
    }
}

// What the connector does not own comes back as the user wrote it: a number beyond 64 bits keeps its digits,
// 1.0 and 1e3 keep their form, after connect and after disconnect.
TEST(ConnectorFiles, NumbersTheConnectorDoesNotOwnKeepTheirDigits) {
    // Values that change when passed through a double or a 64-bit signed integer: 9007199254740993
    // is 2^53 + 1 and would come back ending in 992, and 1.0 or 1e3 would lose their form.
    const QList<QByteArray> numbers{"12345678901234567890", "-98765432109876543210", "1.0", "1e3",
                                    "0.30000000000000004",  "9007199254740993"};
    for (const auto& c : connectorCases()) {
        SCOPED_TRACE(c.name.toStdString());
        HookTestHome home;
        const QString path = c.path();
        QByteArray keyed;
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            // Gives "n0": first number, "n1": second number and so on, with a comma before all but
            // the first.
            keyed += (i > 0 ? ", \"n" : "\"n") + QByteArray::number(i) + "\": " + numbers[i];
        }
        const QByteArray content = "{\"telemetry\": {" + keyed + "}, \"ids\": [" + numbers.join(", ") +
                                   "], \"note\": \"1.0 and 12345678901234567890\"}";
        // The text is put together by hand, so it is checked to be valid JSON before anything is
        // concluded from a failure.
        ASSERT_TRUE(json::parseObject(content)) << content.toStdString();
        home.write(QDir(home.path()).relativeFilePath(path), content);
        ASSERT_TRUE(c.connect());
        EXPECT_TRUE(c.connected());
        for (const QByteArray& step : {QByteArray("connect"), QByteArray("disconnect")}) {
            if (step == "disconnect") {
                ASSERT_TRUE(c.disconnect());
            }
            const QByteArray written = HookTestHome::read(path);
            for (const QByteArray& n : numbers) {
                // A number appears once in the object and once in the list, so 2 times. 1.0 and
                // 12345678901234567890 are also in the note, which makes 3 and shows that text
                // inside a string is left alone.
                EXPECT_EQ(written.count(n), 2 + (n == "1.0" || n == "12345678901234567890" ? 1 : 0))
                    << step.constData() << " " << n.constData() << "\n"
                    << written.constData();
            }
            // Checked after connect as well as after disconnect, so the hook command that connect
            // writes must not contain this text either.
            EXPECT_FALSE(written.contains("orvik-")) << written.constData();
        }
    }
}

TEST(ConnectorFiles, WritesKeepTheModeAndGoThroughSymbolicLinks) {
    // Qt also reports a set of bits for the current user (0x0700), which depends on who runs the
    // test. The mask leaves it out.
    constexpr int kModeBits = 0x7077;  // owner, group, other
    for (const auto& c : connectorCases()) {
        SCOPED_TRACE(c.name.toStdString());
        HookTestHome home;
        // The agent's file lives elsewhere (a dotfiles checkout) and is linked into place.
        const QString target = home.file(QStringLiteral("dotfiles/%1.json").arg(c.name));
        copyFixture(fixtureOf(c.name), target);
        // The folder has to exist before a link can be made in it.
        QDir().mkpath(QFileInfo(c.path()).absolutePath());
        ASSERT_TRUE(QFile::link(target, c.path()));

        ASSERT_TRUE(c.connect());
        // Renaming a new file over the path would have replaced the link and cut it off from the
        // dotfiles. The write must reach the target instead.
        EXPECT_TRUE(QFileInfo(c.path()).isSymLink());
        EXPECT_TRUE(c.connected());
        // The 0600 set by copyFixture must survive, so a private file does not become readable by
        // others through a rewrite.
        EXPECT_EQ(int(QFileInfo(target).permissions()) & kModeBits,
                  int(QFile::ReadOwner | QFile::WriteOwner));
        ASSERT_TRUE(c.disconnect());
        EXPECT_TRUE(QFileInfo(c.path()).isSymLink());
        EXPECT_FALSE(c.connected());
    }
}

TEST(ConnectorFiles, MissingFilesAreCreatedAndDisconnectWritesAnEmptyObject) {
    HookTestHome home;
    ASSERT_TRUE(ClaudeConnector::connect());
    const QString claude = ClaudeConnector::command();
    // Claude expects a group with a list of entries inside; Cursor below takes the bare entry with
    // only a command.
    const QJsonObject group{{"hooks", QJsonArray{QJsonObject{{"type", "command"}, {"command", claude}}}}};
    EXPECT_EQ(parsedFile(home.file(".claude/settings.json")),
              (QJsonObject{{"hooks", QJsonObject{{"Stop", QJsonArray{group}},
                                                 {"SubagentStop", QJsonArray{group}},
                                                 {"Notification", QJsonArray{group}}}}}));

    ASSERT_TRUE(CursorConnector::connect());
    // Cursor gets the same entry under both spellings of its two events, plus a version number,
    // which is added because the file had none.
    const QJsonArray flat{QJsonObject{{"command", CursorConnector::command()}}};
    EXPECT_EQ(
        parsedFile(home.file(".cursor/hooks.json")),
        (QJsonObject{
            {"version", 1},
            {"hooks",
             QJsonObject{{"stop", flat}, {"Stop", flat}, {"sessionEnd", flat}, {"SessionEnd", flat}}}}));

    ASSERT_TRUE(CodexConnector::connect());
    // A missing configuration counts as empty text, so the appended table starts with its blank
    // line and ends without a line feed.
    EXPECT_EQ(HookTestHome::read(home.file(".codex/config.toml")), "\n[features]\nhooks = true");
    EXPECT_TRUE(CodexConnector::isConnected());

    // Gemini was not connected here, so disconnect starts from no file and still writes an empty
    // object. The check that the file exists is needed because parsedFile would give the same
    // result without one.
    ASSERT_TRUE(GeminiConnector::disconnect());
    EXPECT_EQ(parsedFile(home.file(".gemini/settings.json")), QJsonObject());
    EXPECT_TRUE(QFileInfo::exists(home.file(".gemini/settings.json")));

    // Written files are sorted, two-space JSON.
    EXPECT_TRUE(HookTestHome::read(home.file(".cursor/hooks.json"))
                    .startsWith("{\n  \"hooks\": {\n    \"SessionEnd\""));
}

TEST(ConnectorFiles, PathOverridesApplyOnlyWhenNotEmpty) {
    // Here environment variables point the agent files into the home's agents folder in place of
    // their usual places.
    HookTestHome home(HookTestHome::Overrides::pointedHere);
    ASSERT_TRUE(ClaudeConnector::connect());
    // The guard must follow the same override as the Claude connector, or the two would edit
    // different files.
    ASSERT_TRUE(guardOn());
    EXPECT_TRUE(QFileInfo::exists(home.file("agents/claude.json")));
    EXPECT_FALSE(QFileInfo::exists(home.file(".claude/settings.json")));
    EXPECT_TRUE(ActConnector::removed(parsedFile(home.file("agents/claude.json"))) !=
                parsedFile(home.file("agents/claude.json")));

    // A variable that is set but empty counts as not set; taken literally it would give an empty
    // path.
    qputenv("ORVIK_SETTINGS_PATH", "");
    EXPECT_EQ(ClaudeConnector::settingsPath(), home.file(".claude/settings.json"));
    qputenv("ORVIK_CURSOR_HOOKS_PATH", "");
    EXPECT_EQ(CursorConnector::hooksPath(), home.file(".cursor/hooks.json"));
}

TEST(ConnectorFiles, AFailedWriteLeavesTheOldFileAndReportsTheFailure) {
    HookTestHome home;
    ASSERT_TRUE(HookScript::install());
    copyFixture(QStringLiteral("claude-settings.json"), ClaudeConnector::settingsPath());
    const QByteArray before = HookTestHome::read(ClaudeConnector::settingsPath());

    // No file of this process may grow past 64 bytes: the new settings cannot be written.
    const auto result =
        ClaudeStyleHookMerger::withAdded(parsedFile(ClaudeConnector::settingsPath()), {"Stop"}, "x");
    // The lambda ends the limit's scope as soon as the write is done, so the checks and the test
    // output below are not held to 64 bytes.
    auto written = [&] {
        test::FileSizeLimit limit(64);
        EXPECT_TRUE(limit.ok());
        return ClaudeConnector::writeSettings(result, ClaudeConnector::settingsPath());
    }();

    EXPECT_FALSE(written);
    EXPECT_FALSE(written.error().message.isEmpty());
    EXPECT_EQ(HookTestHome::read(ClaudeConnector::settingsPath()), before);
    // Nothing but the settings file may remain in the folder, so a half-written temporary file has
    // to be cleaned up.
    EXPECT_EQ(QDir(QFileInfo(ClaudeConnector::settingsPath()).absolutePath()).entryList(QDir::Files),
              QStringList{"settings.json"});
}

TEST(ConnectorFiles, ConnectStopsBeforeTheAgentFileWhenTheScriptsCannotBeInstalled) {
    HookTestHome home;
    // A plain file in this place means the data folder cannot be created, which makes the script
    // installation fail.
    home.write(".orvik", "a file where the data folder should be");
    copyFixture(QStringLiteral("claude-settings.json"), ClaudeConnector::settingsPath());
    copyFixture(QStringLiteral("codex-config.toml"), CodexConnector::configPath());
    const QByteArray claude = HookTestHome::read(ClaudeConnector::settingsPath());
    const QByteArray toml = HookTestHome::read(CodexConnector::configPath());

    // Only the Claude and Codex configuration files exist beforehand. They must keep their bytes,
    // and the hooks files of Codex and Cursor must not appear.
    for (const auto& c : connectorCases()) {
        SCOPED_TRACE(c.name.toStdString());
        const auto result = c.connect();
        EXPECT_FALSE(result);
        EXPECT_FALSE(result.error().message.isEmpty());
    }
    EXPECT_EQ(HookTestHome::read(ClaudeConnector::settingsPath()), claude);
    EXPECT_EQ(HookTestHome::read(CodexConnector::configPath()), toml);
    EXPECT_FALSE(QFileInfo::exists(CodexConnector::hooksPath()));
    EXPECT_FALSE(QFileInfo::exists(CursorConnector::hooksPath()));
}

TEST(ConnectorClaudeRules, OnlyEntriesInsideGroupsCountAndOnlyOursAreRemoved) {
    HookTestHome home;
    const QString c = ClaudeConnector::command();
    const QJsonObject ours{{"type", "command"}, {"command", c}};
    const QJsonObject other{{"type", "command"}, {"command", "say hi"}};

    // A group whose own "command" is ours does not count for Claude, is not dropped, and gets our group
    // beside it.
    const QJsonObject own{{"command", c}};
    // Claude runs the entries inside a group's "hooks" list, so a command on the group itself
    // would not run and must not be taken for a connection.
    const QJsonObject withOwn{{"hooks", QJsonObject{{"Stop", QJsonArray{own}}}}};
    EXPECT_FALSE(ClaudeConnector::isConnected(withOwn));
    const QJsonObject added = ClaudeConnector::withHooksAdded(withOwn);
    EXPECT_EQ(hooksOf(added, "Stop").toArray(), (QJsonArray{own, QJsonObject{{"hooks", QJsonArray{ours}}}}));
    EXPECT_EQ(hooksOf(ClaudeConnector::withHooksRemoved(added), "Stop").toArray(), QJsonArray{own});

    // Shared group keeps the other entry and its matcher; our lone groups and emptied events go, then
    // "hooks".
    const QJsonObject shared{{"matcher", "*"}, {"hooks", QJsonArray{other, ours}}};
    const QJsonObject settings{
        {"hooks", QJsonObject{{"Stop", QJsonArray{shared}},
                              {"Notification", QJsonArray{QJsonObject{{"hooks", QJsonArray{ours}}}}}}},
        {"model", "opus"}};
    // The shared Stop group loses only our entry. Notification held nothing else, so its group and
    // then the event go, while "hooks" stays because Stop is still in it.
    EXPECT_EQ(
        ClaudeConnector::withHooksRemoved(settings),
        (QJsonObject{{"hooks", QJsonObject{{"Stop", QJsonArray{QJsonObject{{"matcher", "*"},
                                                                           {"hooks", QJsonArray{other}}}}}}},
                     {"model", "opus"}}));
    const QJsonObject onlyOurs{
        {"hooks", QJsonObject{{"Notification", QJsonArray{QJsonObject{{"hooks", QJsonArray{ours}}}}}}}};
    // Here the last event goes too, and "hooks" with it, so no empty shell is left in a file that
    // had none before.
    EXPECT_EQ(ClaudeConnector::withHooksRemoved(onlyOurs), QJsonObject());
    // Our hook under Notification alone does not count as connected, so a partly removed set is
    // offered for connecting again.
    EXPECT_FALSE(ClaudeConnector::isConnected(onlyOurs)) << "only Stop tells";

    // A Stop value of the wrong kind is the user's: left alone on connect (which then refuses, see
    // ConnectorFiles) and on disconnect.
    const QJsonObject text{{"hooks", QJsonObject{{"Stop", "echo"}}}};
    EXPECT_EQ(hooksOf(ClaudeConnector::withHooksAdded(text), "Stop"), QJsonValue("echo"));
    EXPECT_EQ(ClaudeConnector::withHooksRemoved(text), text);

    // An odd element in the user's list is theirs: it stays, and so do their groups.
    const QJsonObject odd{
        {"hooks", QJsonObject{{"Stop", QJsonArray{"legacy", QJsonObject{{"hooks", QJsonArray{other}}}}}}}};
    const QJsonObject oddAdded = ClaudeConnector::withHooksAdded(odd);
    // The text, the user's own group and our new group make three. Removing ours then gives back
    // the exact starting object, odd element included.
    EXPECT_EQ(hooksOf(oddAdded, "Stop").toArray().size(), 3);
    EXPECT_TRUE(ClaudeConnector::isConnected(oddAdded));
    EXPECT_EQ(ClaudeConnector::withHooksRemoved(oddAdded), odd);
}

TEST(ConnectorGeminiRules, AfterModelCountsAndGroupsWithOurOwnCommandAreDropped) {
    HookTestHome home;
    const QString c = GeminiConnector::command();
    const QJsonObject afterModelOnly{
        {"hooks", QJsonObject{{"AfterModel", QJsonArray{QJsonObject{{"command", c}}}}}}};
    // Gemini's stop keys include AfterModel, so a hook there is enough. The next line asks with
    // Stop alone and finds nothing.
    EXPECT_TRUE(ClaudeStyleHookMerger::isConnected(afterModelOnly, GeminiConnector::stopKeys(), c));
    EXPECT_FALSE(ClaudeStyleHookMerger::isConnected(afterModelOnly, {"Stop"}, c));

    // Our own-command group already counts, so nothing is appended there; removal drops it.
    const QJsonObject added = ClaudeStyleHookMerger::withAdded(afterModelOnly, GeminiConnector::events(), c);
    // One element means the existing hook was recognised and not doubled; the other three events
    // get theirs as usual.
    EXPECT_EQ(hooksOf(added, "AfterModel").toArray().size(), 1);
    EXPECT_EQ(added["hooks"].toObject().keys(),
              (QStringList{"AfterModel", "Notification", "SessionEnd", "Stop"}));
    // The own-command group under AfterModel is removed along with the groups just added, so
    // nothing is left. This differs from the Claude connector, which leaves such a group to the
    // user.
    EXPECT_EQ(ClaudeStyleHookMerger::withRemoved(added, GeminiConnector::events(), c), QJsonObject());
}

TEST(ConnectorCursorRules, FlatEntriesGroupsAndVersion) {
    HookTestHome home;
    const QString c = CursorConnector::command();
    const QJsonObject entry{{"command", c}};

    // A version already in the file is kept; 1 is only filled in when it is missing.
    EXPECT_EQ(CursorConnector::withHooksAdded(QJsonObject{{"version", 2}})["version"], 2);
    // Event lists straight at the top level are recognised too. The sessionEnd check after it
    // shows that only the stop events decide whether Cursor is connected.
    EXPECT_TRUE(CursorConnector::isConnected(QJsonObject{{"stop", QJsonArray{entry}}})) << "no hooks object";
    EXPECT_FALSE(
        CursorConnector::isConnected(QJsonObject{{"hooks", QJsonObject{{"sessionEnd", QJsonArray{entry}}}}}));

    // A Claude-style group with our command inside counts: nothing is appended to its list.
    const QJsonObject group{{"hooks", QJsonArray{QJsonObject{{"type", "command"}, {"command", c}}}}};
    const QJsonObject withGroup{{"hooks", QJsonObject{{"Stop", QJsonArray{group}}}}};
    EXPECT_TRUE(CursorConnector::isConnected(withGroup));
    // Adding a flat entry beside the group would run our command twice for one event.
    EXPECT_EQ(hooksOf(CursorConnector::withHooksAdded(withGroup), "Stop").toArray(), (QJsonArray{group}));

    // Removal: flat entries go; a group keeps other entries; an emptied group stays only with a command of
    // its own.
    const QJsonObject other{{"command", "./other.sh"}};
    const QJsonObject mixed{{"hooks", QJsonArray{other, entry}}};
    const QJsonObject ownCommand{{"command", "./wrapper.sh"}, {"hooks", QJsonArray{entry}}};
    // Five elements go in and three come out. The flat entry and the group that held only ours are
    // dropped, other stays, mixed keeps its foreign entry, and the wrapper stays with an empty
    // list because its own command is still the user's.
    const QJsonObject settings{
        {"version", 1},
        {"hooks", QJsonObject{{"stop", QJsonArray{entry, other, mixed, group, ownCommand}},
                              {"sessionEnd", QJsonArray{entry}}}}};
    const QJsonObject emptiedWrapper{{"command", "./wrapper.sh"}, {"hooks", QJsonArray()}};
    const QJsonArray stopAfter{other, QJsonObject{{"hooks", QJsonArray{other}}}, emptiedWrapper};
    const QJsonObject expected{{"version", 1}, {"hooks", QJsonObject{{"stop", stopAfter}}}};
    EXPECT_EQ(CursorConnector::withHooksRemoved(settings), expected);
    const QJsonObject onlyStop{{"version", 1}, {"hooks", QJsonObject{{"Stop", QJsonArray{entry}}}}};
    // With the last event gone "hooks" goes too, but the version stays, as it may have been the
    // user's.
    EXPECT_EQ(CursorConnector::withHooksRemoved(onlyStop), (QJsonObject{{"version", 1}}));
}

TEST(ConnectorCodexRules, GroupsCarryTheCodexEntryAndTheMatcherOnlyForPermissionRequests) {
    HookTestHome home;
    const QJsonObject hooks = CodexConnector::withHooksAdded(QJsonObject())["hooks"].toObject();
    EXPECT_EQ(hooks.keys(), (QStringList{"PermissionRequest", "Stop", "SubagentStop"}));
    // Codex entries carry a timeout and a status text besides the command, so they differ from the
    // entries written for Claude.
    const QJsonObject entry{{"type", "command"},
                            {"command", CodexConnector::command()},
                            {"timeout", 5},
                            {"statusMessage", QStringLiteral("Orvik 正在同步 Codex 事件")}};
    EXPECT_EQ(hooks["Stop"].toArray(), (QJsonArray{QJsonObject{{"hooks", QJsonArray{entry}}}}));
    // The matcher belongs to the permission event alone; the Stop group just above is compared
    // exactly and has none.
    EXPECT_EQ(hooks["PermissionRequest"].toArray(),
              (QJsonArray{QJsonObject{{"matcher", "*"}, {"hooks", QJsonArray{entry}}}}));
}

TEST(ConnectorCodexToml, FeatureSwitchEdits) {
    struct Case {
        const char* name;
        const char* in;
        const char* out;  // nullptr: already on, left as it is
    };
    // The appended text begins with a line feed, and another goes before it when the file does not
    // end in one, so there is a blank line in both cases. A switch with another value has its
    // whole line replaced, which drops a trailing comment. TRUE counts as on, but the string
    // "true" and 0 do not. The search stops at the next table header, and headers inside strings
    // or lists are not headers.
    const Case cases[] = {
        {"empty", "", "\n[features]\nhooks = true"},
        {"other key without final line feed", "model = \"o3\"", "model = \"o3\"\n\n[features]\nhooks = true"},
        {"other key with final line feed", "model = \"o3\"\n", "model = \"o3\"\n\n[features]\nhooks = true"},
        {"insert after header", "[features]\nweb = true\n", "[features]\nhooks = true\nweb = true\n"},
        {"false with comment", "[features]\nhooks = false # off\nx = 1", "[features]\nhooks = true\nx = 1"},
        {"capital TRUE", "[features]\nhooks = TRUE\n", nullptr},
        {"quoted true", "[features]\nhooks = \"true\"\n", "[features]\nhooks = true\n"},
        {"other table only", "[tui]\nhooks = true\n", "[tui]\nhooks = true\n\n[features]\nhooks = true"},
        {"header with comment", "[features] # flags\nhooks = true\n", nullptr},
        {"header with comment, off", "[features] # flags\nhooks = 0\n", "[features] # flags\nhooks = true\n"},
        {"crlf", "[features]\r\nhooks = true\r\n", nullptr},
        {"table ends at next header", "[features]\n[mcp]\nhooks = false\n",
         "[features]\nhooks = true\n[mcp]\nhooks = false\n"},
        {"repeated header moves the start", "[features]\n[features]\nx = 1",
         "[features]\n[features]\nhooks = true\nx = 1"},
        {"spaced header is the same table", "[ features ]\nhooks = true\n", nullptr},
        {"hooks without value", "[features]\nhooks\n", "[features]\nhooks = true\n"},
        // What looks like a table or a key inside a multi-line string or a value spanning lines is that
        // value.
        {"header inside a basic string", "prompt = \"\"\"\n[features]\nhooks = true\n\"\"\"\n",
         "prompt = \"\"\"\n[features]\nhooks = true\n\"\"\"\n\n[features]\nhooks = true"},
        {"header inside a literal string", "[features]\nnote = \'\'\'\n[x]\nhooks = true\'\'\'\n",
         "[features]\nhooks = true\nnote = \'\'\'\n[x]\nhooks = true\'\'\'\n"},
        {"quotes before the end", "a = \"\"\"x\"\"\"\"\"\n[features]\nhooks = true\n", nullptr},
        {"escaped quote inside", "a = \"\"\"x\\\"\"\"\n[features]\nhooks = true\n\"\"\"\n",
         "a = \"\"\"x\\\"\"\"\n[features]\nhooks = true\n\"\"\"\n\n[features]\nhooks = true"},
        {"array of arrays", "a = [\n  [1, 2],\n  [features]\n]\n[features]\nhooks = true\n", nullptr},
        {"a hash inside a string", "a = \"#[\"\n[features]\nhooks = true\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = QString::fromUtf8(c.in);
        // A row without an output means the switch is already on, so the reader must say so and
        // the editor must return the text unchanged.
        EXPECT_EQ(CodexConnector::hooksFeatureEnabled(in), c.out == nullptr);
        const QString expected = c.out ? QString::fromUtf8(c.out) : in;
        EXPECT_EQ(CodexConnector::withHooksFeatureEnabled(in).toStdString(), expected.toStdString());
        // Reader and editor must agree: if an edited text did not read as enabled, a later connect
        // would edit it again.
        EXPECT_TRUE(CodexConnector::hooksFeatureEnabled(CodexConnector::withHooksFeatureEnabled(in)));
    }
}

TEST(ConnectorCodexToml, RootLevelFeaturesKeysFailTheConnectWithoutWriting) {
    // All four forms already define the name "features" at the root. TOML does not allow a table
    // to be defined a second time, so appending [features] would make the whole file invalid.
    for (const char* config : {"features = { web = true }\n", "features.web = true\n[tui]\n",
                               "\"features\".web = 1\n", "[[features]]\nname = \"x\"\n"}) {
        SCOPED_TRACE(config);
        HookTestHome home;
        home.write(".codex/config.toml", config);
        const auto result = CodexConnector::connect();
        EXPECT_FALSE(result);
        // The message names the key in the way, so the user can tell what to change by hand.
        EXPECT_TRUE(result.error().message.contains("features")) << result.error().message.toStdString();
        EXPECT_EQ(HookTestHome::read(CodexConnector::configPath()), QByteArray(config));
        EXPECT_FALSE(QFileInfo::exists(CodexConnector::hooksPath()));
    }
    // The same names below a table header are that table's own keys.
    HookTestHome home;
    // Below this header the key means profiles.x.features, so a root table [features] can still be
    // added.
    home.write(".codex/config.toml", "[profiles.x]\nfeatures.web = true\n");
    EXPECT_TRUE(CodexConnector::connect());
    EXPECT_TRUE(CodexConnector::isConnected());
}

// A hooks file that connect would refuse leaves the configuration as it was too: the feature switch is not
// turned on for hooks that are not there.
TEST(ConnectorCodexToml, AHooksFileThatIsRefusedLeavesTheConfigurationAsItWas) {
    const QByteArray config = "model = \"o3\"\n";
    for (const QByteArray& hooks :
         {QByteArray(R"({"hooks": "managed elsewhere"})"),
          QByteArray(R"({"hooks": {"Stop": {"command": "x"}}})"), QByteArray("{\"hooks\": {")}) {
        SCOPED_TRACE(hooks.toStdString());
        HookTestHome home;
        home.write(".codex/config.toml", config);
        home.write(QDir(home.path()).relativeFilePath(CodexConnector::hooksPath()), hooks);
        // The hooks file has to be checked before the configuration is written; in the other order
        // this would fail with the feature already switched on.
        EXPECT_FALSE(CodexConnector::connect());
        EXPECT_EQ(HookTestHome::read(CodexConnector::configPath()), config);
        EXPECT_EQ(HookTestHome::read(CodexConnector::hooksPath()), hooks);
    }
}

// A configuration whose strings or values do not close cannot be read line by line with any certainty:
// connect refuses without writing and the agent reads as not connected, as for the forms the editor cannot
// extend.
TEST(ConnectorCodexToml, WhenUnsureWhereAStringEndsConnectRefusesWithoutWriting) {
    for (const char* config : {
             "prompt = \"\"\"\n[features]\nhooks = true\n",  // never closed
             "[features]\nhooks = true\nx = \'\'\'open\n",   // never closed, after the switch
             "[features]\nhooks = \"\"\"\nfalse\n\"\"\"\n",  // the switch's own value goes on below
             "[features]\nweb = \"open\nhooks = true\n",     // a one-line string left open
             "a = [1,\n[features]\nhooks = true\n",          // an array never closed
         }) {
        SCOPED_TRACE(config);
        HookTestHome home;
        home.write(".codex/config.toml", config);
        const auto result = CodexConnector::connect();
        EXPECT_FALSE(result);
        EXPECT_EQ(HookTestHome::read(CodexConnector::configPath()), QByteArray(config));
        EXPECT_FALSE(QFileInfo::exists(CodexConnector::hooksPath()));
        // The second text does hold a true switch before the open string, yet it still reads as
        // not connected, because the file as a whole cannot be relied on.
        EXPECT_FALSE(CodexConnector::isConnected());
    }
}

TEST(ConnectorCodexToml, ConnectedNeedsBothTheHookAndTheFeature) {
    HookTestHome home;
    ASSERT_TRUE(CodexConnector::connect());
    ASSERT_TRUE(CodexConnector::isConnected());
    // The hook itself is still in its file; only the switch is off, and that alone ends the
    // connection.
    home.write(".codex/config.toml", "[features]\nhooks = false\n");
    EXPECT_FALSE(CodexConnector::isConnected());
    // The switch is readable after the first two bytes, but those are not valid UTF-8. Decoding
    // and writing the text back would replace them, so the file is refused whole.
    home.write(".codex/config.toml", "\xff\xfe[features]\nhooks = true\n");
    EXPECT_FALSE(CodexConnector::isConnected());
    EXPECT_FALSE(CodexConnector::connect()) << "a config that is not UTF-8 is not touched";
    EXPECT_EQ(HookTestHome::read(CodexConnector::configPath()), "\xff\xfe[features]\nhooks = true\n");
}

TEST(GuardConnector, AddsAndRemovesOnlyTheGuardGroup) {
    HookTestHome home;
    const QString p = ActConnector::command();
    // The matcher lists the tools the guard is asked about: the shell and those that change files.
    const QJsonObject guard{{"matcher", "Bash|Write|Edit|MultiEdit|NotebookEdit"},
                            {"hooks", QJsonArray{QJsonObject{{"type", "command"}, {"command", p}}}}};
    EXPECT_EQ(ActConnector::added(QJsonObject()),
              (QJsonObject{{"hooks", QJsonObject{{"PreToolUse", QJsonArray{guard}}}}}));

    const QJsonObject lint{{"matcher", "Bash"},
                           {"hooks", QJsonArray{QJsonObject{{"type", "command"}, {"command", "lint"}}}}};
    const QJsonObject withLint{{"hooks", QJsonObject{{"PreToolUse", QJsonArray{lint}}}}};
    // Adding twice leaves one guard group, placed after the user's own, and one removal takes it
    // away completely.
    const QJsonObject twice = ActConnector::added(ActConnector::added(withLint));
    EXPECT_EQ(hooksOf(twice, "PreToolUse").toArray(), (QJsonArray{lint, guard}));
    EXPECT_EQ(ActConnector::removed(twice), withLint);

    // A shared group keeps its matcher and other entry.
    const QJsonObject shared{
        {"matcher", "Bash"},
        {"hooks", QJsonArray{QJsonObject{{"command", "lint"}}, QJsonObject{{"command", p}}}}};
    // The group stays because a foreign entry remains, and its matcher is still Bash, not the
    // guard's longer list.
    EXPECT_EQ(ActConnector::removed(QJsonObject{{"hooks", QJsonObject{{"PreToolUse", QJsonArray{shared}}}}}),
              (QJsonObject{
                  {"hooks", QJsonObject{{"PreToolUse",
                                         QJsonArray{QJsonObject{
                                             {"matcher", "Bash"},
                                             {"hooks", QJsonArray{QJsonObject{{"command", "lint"}}}}}}}}}}));
    EXPECT_EQ(ActConnector::removed(QJsonObject{{"hooks", QJsonObject{{"PreToolUse", QJsonArray{guard}}}}}),
              QJsonObject());

    // Empty objects and lists that were already there belong to the user. Removal clears away only
    // what it has emptied itself.
    for (const QJsonObject& untouched : {QJsonObject{{"hooks", QJsonObject()}}, QJsonObject{{"model", "x"}},
                                         QJsonObject{{"hooks", QJsonObject{{"Stop", QJsonArray{}}}}}}) {
        EXPECT_EQ(ActConnector::removed(untouched), untouched);
    }
}

TEST(GuardConnector, GuardAndEventHooksLeaveEachOtherAlone) {
    HookTestHome home;
    ASSERT_TRUE(ClaudeConnector::connect());
    // The state with the event hooks alone, which the last line must reach again after the guard
    // has come and gone.
    const QJsonObject events = parsedFile(ClaudeConnector::settingsPath());
    ASSERT_TRUE(guardOn());
    EXPECT_TRUE(guardInPlace());
    EXPECT_TRUE(ClaudeConnector::isConnected());
    // Taking out the event hooks must not touch the guard, although both sit in one file; the
    // steps after it check the other direction.
    ASSERT_TRUE(ClaudeConnector::disconnect());
    EXPECT_TRUE(guardInPlace());
    ASSERT_TRUE(ClaudeConnector::connect());
    ASSERT_TRUE(guardOff());
    EXPECT_EQ(parsedFile(ClaudeConnector::settingsPath()), events);
}

// The waiting side reads these files, so their text is fixed to the byte, and the id becomes the
// file name, which is why its characters are restricted.
TEST(GuardDecide, WritesExactDecisionFilesForPlainIdsOnly) {
    HookTestHome home;
    ActConnector::decide("0123456789ab", true);
    ActConnector::decide("fedcba987654", false);
    EXPECT_EQ(HookTestHome::read(OrvikHome::decisionsDir() + "/0123456789ab.json"),
              R"({"decision":"allow"})");
    EXPECT_EQ(HookTestHome::read(OrvikHome::decisionsDir() + "/fedcba987654.json"), R"({"decision":"deny"})");
    // 20 bytes for allow and 19 for deny leave no room for a line feed at the end.
    EXPECT_EQ(QFileInfo(OrvikHome::decisionsDir() + "/0123456789ab.json").size(), 20);
    EXPECT_EQ(QFileInfo(OrvikHome::decisionsDir() + "/fedcba987654.json").size(), 19);
    // A second decision for the same id replaces the first one whole; a leftover byte of the
    // longer text would break the JSON.
    ActConnector::decide("0123456789ab", false);
    EXPECT_EQ(HookTestHome::read(OrvikHome::decisionsDir() + "/0123456789ab.json"), R"({"decision":"deny"})");

    HookTestHome clean;
    const auto tree = [&clean] {
        // Hidden entries must be listed, because the data folder's name starts with a dot and
        // would otherwise be missed.
        QStringList all;
        QDirIterator it(clean.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            all << it.next();
        }
        return all;
    };
    const QStringList before = tree();
    // As file names these could be empty, name a folder, lead out of the decisions folder or hold
    // characters beyond the plain set. They are dropped silently, as decide returns nothing to
    // check here.
    for (const char* id : {"", ".", "..", "../../x", "a/b", "a.b", "a b", "ü", "id\n"}) {
        ActConnector::decide(QString::fromUtf8(id), true);
    }
    // The folders are compared too, so a refused id must not even create the decisions folder.
    EXPECT_EQ(tree(), before);
    // Letters of both cases, digits, dash and underscore are accepted, and the id need not have
    // the twelve characters used above.
    ActConnector::decide("Abc-_9", true);
    EXPECT_TRUE(QFileInfo::exists(OrvikHome::decisionsDir() + "/Abc-_9.json"));
}
