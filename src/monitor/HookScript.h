#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

#include "core/Result.h"

namespace orvik {

// The two scripts that the agents run, written into the data folder, and the command line that every
// connector registers for them. Writing, recognising and removing an agent's entry all go through command(),
// so the three always agree.
namespace HookScript {

inline constexpr auto kHookName = "hook.sh";  // every agent event: appends one inbox line
inline constexpr auto kPermName = "perm.sh";  // Claude Code's guard: asks the user before a risky tool call
// How long perm.sh waits for the user's answer (180 checks, 0.5 s apart): after that nobody reads it.
inline constexpr std::chrono::seconds kPermWait{90};

// The script texts, resources/hooks/hook.sh and perm.sh compiled in. They are ASCII-only so that no locale of
// the agent can garble them. Both hand their work to the system's Python at once: it ships with the system,
// so the user installs nothing; the program travels inside single quotes and therefore holds none itself. The
// inbox carries the commands agents run, which can hold secrets, hence umask 077 before anything is created.
QByteArray body();
QByteArray permBody();

QString hookPath();
QString permPath();

// Makes sure the data folder exists and rewrites both scripts with the texts of this build; yields the path
// of hook.sh. Stops at the first failing step with its message.
Result<QString> install();

// True while hook.sh exists; perm.sh is not looked at.
bool alreadyInstalled();

// "<script path> <tag>", with the path single-quoted when it holds anything beyond letters, digits and
// "/._-". The home folder is read afresh on each call.
QString command(const QString& script, const QString& tag);
// command() of hook.sh: what every agent connector registers for its events.
QString hookCommand(const QString& tag);

// The shell word for `path`: bare when it is plainly safe, otherwise single-quoted.
QString shellQuoted(const QString& path);

}  // namespace HookScript
}  // namespace orvik
