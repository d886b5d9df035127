#pragma once

#include <QString>

namespace orvik::Notifier {

// Raises a desktop notification unless SettingKeys::notifications is off; a long body is cut as a bubble
// cuts it (ShownText::part). Without a notification service on
// the session bus (a bare development session) it writes "[NOTIFY] <title> — <body>" to standard error
// instead. Never fails towards the caller.
void post(const QString& title, const QString& body);

}  // namespace orvik::Notifier
