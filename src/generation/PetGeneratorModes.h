#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>

namespace orvik {

struct HttpClients;

// The developer modes that run the animation pipeline without a user interface, with the user's own
// DashScope key, over the application's clients (which must outlive the run). `log` receives each line's text
// without its tag; the modes' callers write it after "[GEN] " or "[GENFULL] ".
namespace PetGeneratorModes {

using Log = std::function<void(const QString& text)>;

// ORVIK_GEN, "<character image>:<pet id>": animates an existing pet from its saved pack. Every progress text
// is a line; an error ends with "error: " and its description. True when the pet was animated.
QCoro::Task<bool> gen(HttpClients& http, QStringList parts, Log log);

// ORVIK_GEN_FULL, "<character image>:<name>:<character text>" (the text may hold colons): designs the role
// pack of the pet "custom-gentest" from the image, saves it and animates the pet. A pack that cannot be saved
// ends the run before any render is asked for. True when the pet was animated.
QCoro::Task<bool> genFull(HttpClients& http, QStringList parts, Log log);

}  // namespace PetGeneratorModes
}  // namespace orvik
