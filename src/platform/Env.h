#pragma once

#include <QString>
#include <optional>

namespace orvik {

// Environment reads that keep "unset" apart from "set to the empty string": several overrides treat the two
// differently.
namespace Env {

bool isSet(const char* name);
// The value when the variable is set, even when empty.
std::optional<QString> value(const char* name);
// The value when the variable is set and not empty.
std::optional<QString> nonEmpty(const char* name);
// True when the variable is exactly "1".
bool isOne(const char* name);

}  // namespace Env
}  // namespace orvik
