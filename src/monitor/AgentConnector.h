#pragma once

#include <QString>
#include <QtGlobal>

#include "core/Result.h"

namespace orvik {

// What the program does with one coding agent whose hooks it registers: where the agent's file is, whether
// our hook is in place, and putting it in or taking it out. Every call reads or writes the agent's files
// afresh. Main thread only.
class AgentConnector {
public:
    virtual ~AgentConnector() = default;

    // The agent's id in SourceRegistry ("claude", "codex", "gemini", "cursor").
    virtual QString id() const = 0;
    // The agent's file that carries the hook entries.
    virtual QString configPath() const = 0;
    virtual bool isConnected() const = 0;
    // Installs the hook scripts and registers them; a second connect changes nothing.
    virtual Result<void> connect() const = 0;
    // Takes our entries out and leaves everything else of the user's as it was.
    virtual Result<void> disconnect() const = 0;
};

// The code of the connector error that refuses a connect because the file's "hooks" value, or an event's
// value in it, is of a shape we do not change (a value that is not an object, a list that is not a list);
// nothing is written. The error's detail is the file's path.
inline constexpr int kHooksShapeRefused = 1;

// What the user reads when a connect failed: the "hooks" shape we do not change is named with its file (under
// the home folder as "~/..."), anything else is a write the file's permissions did not let through.
QString connectFailureText(const Error& error);
// The same without the leading "未写入：", for a message that already says what did not happen.
QString connectFailureReason(const Error& error);

// The most an agent's configuration file may hold for us to read it (and so to change it): far beyond any
// real one, short of a file that would take the program's memory.
inline constexpr qint64 kMaxAgentFileBytes = 16LL << 20;

// An agent's file: the path in the environment variable `overrideVariable` when it is set and not empty
// (tests and unusual set-ups), else <home>/<homeRelative>.
QString agentFilePath(const char* overrideVariable, const QString& homeRelative);

}  // namespace orvik
