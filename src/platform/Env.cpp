/*
 * Reads environment variables, with value() as the base on which the stricter checks build.
 */
#include "platform/Env.h"

#include <QtGlobal>

namespace orvik::Env {

bool isSet(const char* name) {
    return qEnvironmentVariableIsSet(name);
}

std::optional<QString> value(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qEnvironmentVariable(name);
}

std::optional<QString> nonEmpty(const char* name) {
    auto v = value(name);
    if (!v || v->isEmpty()) {
        return std::nullopt;
    }
    return v;
}

bool isOne(const char* name) {
    // An unset variable gives an empty optional, which never equals a string, so it yields false.
    return value(name) == QStringLiteral("1");
}

}  // namespace orvik::Env
