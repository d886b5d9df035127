/*
 * Runs a test against known values of the environment variables that steer the agent files. The
 * constructor records each variable and clears it, and may then point the overrides into the home;
 * the destructor puts the recorded values back. hookFixture takes no part in that and only builds
 * a path into the source tree.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "support/TempHome.h"

namespace orvik::test {

// A temporary home for the agent-hook tests. Every agent-file override and ORVIK_DEBUG start unset (or, with
// PointedHere, the overrides point at files in the home) and are restored afterwards.
class HookTestHome : public TempHome {
public:
    enum class Overrides { unset, pointedHere };

    static constexpr const char* kVariables[] = {"ORVIK_SETTINGS_PATH",     "ORVIK_GEMINI_SETTINGS_PATH",
                                                 "ORVIK_CODEX_HOOKS_PATH",  "ORVIK_CODEX_CONFIG_PATH",
                                                 "ORVIK_CURSOR_HOOKS_PATH", "ORVIK_DEBUG"};

    explicit HookTestHome(Overrides overrides = Overrides::unset) {
        for (const char* name : kVariables) {
            // nullopt keeps "was not set" apart from "was set but empty"; the destructor chooses
            // between qputenv and qunsetenv by it.
            saved_.append(
                {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
            qunsetenv(name);
        }
        if (overrides == Overrides::pointedHere) {
            qputenv("ORVIK_SETTINGS_PATH", file("agents/claude.json").toUtf8());
            qputenv("ORVIK_GEMINI_SETTINGS_PATH", file("agents/gemini.json").toUtf8());
            qputenv("ORVIK_CODEX_HOOKS_PATH", file("agents/codex-hooks.json").toUtf8());
            qputenv("ORVIK_CODEX_CONFIG_PATH", file("agents/codex.toml").toUtf8());
            qputenv("ORVIK_CURSOR_HOOKS_PATH", file("agents/cursor.json").toUtf8());
        }
    }
    ~HookTestHome() {
        for (const auto& [name, value] : saved_) {
            value ? qputenv(name, *value) : qunsetenv(name);
        }
    }

    // A file that cannot be opened and an empty one both give an empty array, so a test that must
    // tell them apart has to check for the file itself.
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QList<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// Fixture files of this folder.
inline QString hookFixture(const QString& name) {
    return QStringLiteral(ORVIK_SOURCE_DIR "/tests/monitor/connector-golden/") + name;
}

}  // namespace orvik::test
