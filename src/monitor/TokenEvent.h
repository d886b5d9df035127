#pragma once

#include <QDateTime>
#include <QList>

namespace orvik {

// One priced usage record read from an agent's local logs. Only the log readers make them.
struct TokenEvent {
    QDateTime ts;           // when the tokens were spent (UTC)
    qint64 billable = 0;    // tokens that count against the user's budget
    qint64 cacheRead = 0;   // tokens served from the prompt cache: reported, never priced
    double cost = 0;        // estimated US dollars
    bool burnable = false;  // whether it enters the one-hour burn rate; whole-session totals do not

    bool operator==(const TokenEvent&) const = default;
};

using TokenEvents = QList<TokenEvent>;

}  // namespace orvik
