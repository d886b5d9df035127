#pragma once

#include <QString>

namespace orvik::Notifier {

// Freedesktop notification services ask for no permission, so there is nothing to request; kept so the launch
// sequence reads the same on every platform.
void requestAuth();

// Raises a desktop notification unless SettingKeys::notifications is off. Without a notification service on
// the session bus (a bare development session) it writes "[NOTIFY] <title> — <body>" to standard error
// instead. Never fails towards the caller.
void post(const QString& title, const QString& body);

}  // namespace orvik::Notifier
