/*
 * Tests which agents the setup page offers and how its sections keep up with the store.
 * guidedAdapters is called directly with detected agents and a home folder, and merges the two
 * into a fixed list of three. The second test builds a store and a form over a prepared log, then
 * drives the form by its rescan button and by a flag set in the monitor. The sections must follow
 * without the form being built again.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>

#include "SettingsFixture.h"
#include "settings/AgentSetupGuide.h"
#include "settings/AgentSetupSection.h"
#include "settings/AgentsForm.h"
#include "store/PetStore.h"
#include "support/Await.h"

using namespace orvik;

namespace {

class AgentsFormTest : public test::SettingsFixture {};

// One line of a session log, with the newline that ends the record. Both cache counts are zero, so
// the tokens of the line are just input plus output.
QByteArray claudeLine(const QDateTime& at, int input, int output) {
    return QStringLiteral(R"({"type":"assistant","timestamp":"%1","message":{"model":"claude-sonnet-4-5",)"
                          R"("usage":{"input_tokens":%2,"output_tokens":%3,"cache_creation_input_tokens":0,)"
                          R"("cache_read_input_tokens":0}}})")
               .arg(at.toString(Qt::ISODateWithMs))
               .arg(input)
               .arg(output)
               .toUtf8() +
           '\n';
}

}  // namespace

TEST_F(AgentsFormTest, GuidesAreClaudeCodexCursorPresentByDetectionOrByTheirProbePath) {
    home.write(".cursor", "a file will do");  // existence only: a file counts as well as a folder
    DetectedAgent codex;
    codex.id = "codex";
    codex.name = "Codex";
    codex.windowTokens = 5;
    DetectedAgent gemini;  // detected, but not an agent this page offers
    gemini.id = "gemini";

    // Gemini comes first in the input and yet the result starts with Claude: the order is the
    // page's own, not that of detection.
    const QList<AgentSetupGuide> guides = guidedAdapters({gemini, codex}, home.path());
    ASSERT_EQ(guides.size(), 3);
    EXPECT_EQ(guides[0].id(), "claude");
    EXPECT_EQ(guides[0].adapter.name, "Claude Code");
    // Claude is neither detected nor on disk and still gets a guide, so the page can tell the user
    // to install it.
    EXPECT_FALSE(guides[0].agent.has_value());
    EXPECT_FALSE(guides[0].presentOnDisk);
    EXPECT_EQ(guides[1].id(), "codex");
    ASSERT_TRUE(guides[1].agent.has_value());
    EXPECT_EQ(guides[1].agent->windowTokens, 5);
    EXPECT_TRUE(guides[1].presentOnDisk);  // its probe folder does not exist
    EXPECT_EQ(guides[2].id(), "cursor");
    EXPECT_TRUE(guides[2].presentOnDisk);
}

TEST_F(AgentsFormTest, SectionsFollowTheStoreAndTheRescanReadsTheLogs) {
    // One Claude Code session with 12,000 tokens in the last five hours.
    home.write(".claude/projects/-home-dev-app/session.jsonl",
               claudeLine(clock.now().addSecs(-600), 10'000, 2'000));
    // The log lies ten minutes back on the fixture's clock, well inside the five-hour window, and
    // is written before the store exists.
    PetStore& store = makeStore();
    AgentsForm form(store);
    ASSERT_EQ(form.sections().size(), 3);
    // The same pointer is used after the rescan, so the form must update its sections in place and
    // not replace them.
    AgentSetupSection* claude = form.sections().first();
    EXPECT_EQ(labelText(claude, "installed"), "已发现");
    EXPECT_EQ(labelText(claude, "usage"), "暂无");  // opening the page reads no log

    QAbstractButton* rescan = button(&form, "重新扫描本机（读用量）");
    ASSERT_NE(rescan, nullptr);
    rescan->click();
    // The result arrives through the event loop, so the test spins until it shows: 10,000 + 2,000
    // tokens read as 5h 12K.
    ASSERT_TRUE(test::spinUntil([&] { return labelText(claude, "usage") == "5h 12K"; }))
        << labelText(claude, "usage").toStdString();
    // With usage present the footer turns from the advice to rescan to the note about hooks.
    EXPECT_EQ(claude->footer(), "Hook 不会自动写入；仅 Orvik 添加的命令会被删除按钮移除。");

    // A hook flag that changes elsewhere shows at once.
    store.monitor().setAgentConnected("claude", true);
    EXPECT_EQ(labelText(claude, "hook"), "已写入");
    EXPECT_NE(button(claude, "重新写入 Hook"), nullptr);
}
