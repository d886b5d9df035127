#pragma once

#include <QString>

namespace orvik {

// The state of the chat connection that the store publishes; never stored.
enum class ChatHealth {
    checking,          // no answer from the cloud yet
    ready,             // the cloud answered; chat can be sent
    sending,           // a chat turn is in flight
    serverOffline,     // the last call did not reach the cloud service
    sessionIssue,      // refused on account of the session or the account
    rateLimited,       // refused because of too frequent requests
    quotaExceeded,     // the day's conversation quota is used up
    modelUnavailable,  // the chat model is unavailable, or the turn failed without a more specific cause
};

// The panel header's wording of each state.
QString wording(ChatHealth health);

}  // namespace orvik
