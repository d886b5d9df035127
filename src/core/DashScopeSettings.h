#pragma once

#include <QFuture>
#include <QString>
#include <optional>

namespace orvik::DashScopeSettings {

// Whether the user's own DashScope key is stored.
bool hasKey();

// The user's own DashScope key for every direct call of the service, looked up afresh each time (a saved or
// removed key, or an edited key file, counts at the next call):
//   1. the Keychain item, when it holds a non-blank value;
//   2. DASHSCOPE_API_KEY when set and not empty, unchanged (not trimmed);
//   3. ~/.orvik/dashscope.env: the first line holding "DASHSCOPE_API_KEY=" decides; the rest of that line
//      after it, with spaces, quotes and carriage returns removed from both ends (tabs stay), even when that
//      leaves nothing.
// A key that is not valid (ApiKeyText) is passed over with a line on standard error, as if that place held
// none. A present empty text counts as a key; none when no place gives one. Reads only; safe from any thread.
std::optional<QString> dashscopeKey();
// dashscopeKey() on the keychain's own thread, for the main thread to await.
QFuture<std::optional<QString>> dashscopeKeyInBackground();

}  // namespace orvik::DashScopeSettings
