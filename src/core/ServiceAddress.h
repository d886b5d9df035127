#pragma once

#include <QString>

#include "core/SettingKey.h"

namespace orvik {

// Base addresses of the remote services: an environment override when it is set and not blank, else the
// setting's entry (its default when unset); trimmed of blanks and then of "/" at the end, so every caller
// appends a path that starts with "/". Read afresh at each call. Whether the address may be used (https, or
// plain http only to this machine) is the HTTP client's and the socket's check, not this one's.
namespace ServiceAddress {

QString resolve(const SettingKey<QString>& entry, const char* environmentOverride);

// DashScope's address (ORVIK_DASHSCOPE_URL, else SettingKeys::dashscopeURL).
QString dashscope();
// DashScope's WebSocket address: ORVIK_DASHSCOPE_WS_URL, else dashscope() with "https" as "wss" and "http" as
// "ws".
QString dashscopeWebSocket();
// Doubao speech (ORVIK_DOUBAO_URL, else SettingKeys::doubaoURL).
QString doubao();

}  // namespace ServiceAddress
}  // namespace orvik
