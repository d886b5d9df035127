/*
 * Checks the quiet state's default texts, that writing each of its ten writable properties is
 * announced, and that the per-agent flags can be set and read through an agent id.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ObservedFields.h"
#include "store/MonitorState.h"

using namespace orvik;

TEST(MonitorState, StartsQuietAndEveryWriteNotifies) {
    MonitorState state;
    EXPECT_EQ(state.attentionHeadline(), "都安静 · 没有要你拍板的事");
    EXPECT_EQ(state.attentionExplain(), "一切平静。");
    EXPECT_FALSE(state.pendingApproval().has_value());
    // Filled beforehand, so that the write-back below carries a real request and not just an empty
    // optional.
    state.setPendingApproval(PermRequest{"req-1", "Bash", "ls"});
    EXPECT_EQ(test::expectEveryWriteNotifies(state), 10);
}

TEST(MonitorState, AgentFlagsGoThroughOnePathByAgentId) {
    MonitorState state;
    // Member pointers tie each id to its named getter and signal, so one loop can compare the
    // id-based path with the named one.
    struct Case {
        const char* id;
        bool (MonitorState::*flag)() const;
        void (MonitorState::*changed)();
    };
    const Case cases[] = {
        {"claude", &MonitorState::claudeConnected, &MonitorState::claudeConnectedChanged},
        {"codex", &MonitorState::codexConnected, &MonitorState::codexConnectedChanged},
        {"gemini", &MonitorState::geminiConnected, &MonitorState::geminiConnectedChanged},
        {"cursor", &MonitorState::cursorConnected, &MonitorState::cursorConnectedChanged},
    };
    for (const Case& c : cases) {
        QSignalSpy changed(&state, c.changed);
        state.setAgentConnected(c.id, true);
        EXPECT_TRUE((state.*c.flag)()) << c.id;
        EXPECT_TRUE(state.agentConnected(c.id)) << c.id;
        state.setAgentConnected(c.id, true);  // equal again: still announced
        EXPECT_EQ(changed.count(), 2) << c.id;
    }
    // Each id moves its own flag only.
    state.setAgentConnected("codex", false);
    EXPECT_FALSE(state.codexConnected());
    EXPECT_TRUE(state.claudeConnected());
    EXPECT_TRUE(state.cursorConnected());

    // An unknown id and one in the wrong case match no flag: "Claude" with false leaves claude's
    // flag true and its signal count at 0.
    QSignalSpy claude(&state, &MonitorState::claudeConnectedChanged);
    state.setAgentConnected("windsurf", false);
    state.setAgentConnected("Claude", false);
    EXPECT_EQ(claude.count(), 0);
    EXPECT_FALSE(state.agentConnected("windsurf"));
    EXPECT_TRUE(state.claudeConnected());
}
