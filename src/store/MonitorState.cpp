/*
 * Formats permission requests for display and maps agent ids to their connection flags. Reading
 * and writing a flag both go through flagFor, so the table there is the one place that ties an id
 * to its field and signal.
 */
#include "store/MonitorState.h"

#include "core/VisibleText.h"

namespace orvik {

QString PermRequest::brief(qsizetype maxChars) const {
    const VisibleText::Shown shown = VisibleText::of(summary, maxChars, /*keepBreaks=*/false);
    // Either cut earns the "…": a long summary shortened here to maxChars, or a short one whose
    // text the guard had already cut.
    return tool + QStringLiteral("：") + shown.text + (shown.cut || cut ? QStringLiteral("…") : QString());
}

struct MonitorState::AgentFlag {
    const char* id;
    bool MonitorState::*field;
    void (MonitorState::*changed)();
};

const MonitorState::AgentFlag* MonitorState::flagFor(const QString& agentId) {
    // Static, so the pointers returned into it stay valid after the call.
    static const AgentFlag flags[] = {
        {"claude", &MonitorState::claudeConnected_, &MonitorState::claudeConnectedChanged},
        {"codex", &MonitorState::codexConnected_, &MonitorState::codexConnectedChanged},
        {"gemini", &MonitorState::geminiConnected_, &MonitorState::geminiConnectedChanged},
        {"cursor", &MonitorState::cursorConnected_, &MonitorState::cursorConnectedChanged},
    };
    for (const AgentFlag& flag : flags) {
        // The match is case-sensitive: "codex" finds its entry, "Codex" gets nullptr.
        if (agentId == QLatin1String(flag.id)) {
            return &flag;
        }
    }
    return nullptr;
}

void MonitorState::setAgentConnected(const QString& agentId, bool connected) {
    if (const AgentFlag* flag = flagFor(agentId)) {
        assignAndNotify(this, this->*flag->field, connected, flag->changed);
    }
}

bool MonitorState::agentConnected(const QString& agentId) const {
    const AgentFlag* flag = flagFor(agentId);
    // An unknown id gives false, just like a known agent that is not connected.
    return flag && this->*flag->field;
}

}  // namespace orvik
