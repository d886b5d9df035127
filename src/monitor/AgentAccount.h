#pragma once

#include <QString>

namespace orvik {

// Who an agent is signed in as, for display only. `label` is a name, address or account id, or "已登录" when
// the agent is signed in but names no one; `plan` may be empty.
struct AgentAccount {
    QString label;
    QString plan;

    bool operator==(const AgentAccount&) const = default;
};

}  // namespace orvik
