#pragma once

namespace orvik::DashScopeSettings {

// Whether the user's own DashScope key is stored.
bool hasKey();

}  // namespace orvik::DashScopeSettings
