#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "support/ScopedEnv.h"
#include "support/StoreFixture.h"

namespace orvik::test {

// The settings tests' world: the store fixture with a quiet desktop, the agents' files only under the
// temporary home (their path variables pointed there), and finders for what a page shows.
class SettingsFixture : public StoreFixture {
protected:
    SettingsFixture() { quietDesktop(); }

    // The first button below `root` with exactly this text; null when there is none.
    static QAbstractButton* button(const QWidget* root, const QString& text) {
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }
    // The text of the label named `name` below `root`; "<none>" when there is no such label.
    static QString labelText(const QWidget* root, const char* name) {
        const auto* label = root->findChild<QLabel*>(QLatin1String(name));
        return label != nullptr ? label->text() : QStringLiteral("<none>");
    }
    // Whether some label below `root` shows exactly `text`.
    static bool showsText(const QWidget* root, const QString& text) {
        for (const QLabel* label : root->findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisibleTo(root)) {
                return true;
            }
        }
        return false;
    }

    // The agents' files, each agent in a folder of its own below the temporary home.
    QString claudeSettings() const { return home.file("agents/claude/settings.json"); }
    QString codexHooks() const { return home.file("agents/codex/hooks.json"); }
    QString codexConfig() const { return home.file("agents/codex/config.toml"); }
    QString cursorHooks() const { return home.file("agents/cursor/hooks.json"); }

private:
    ScopedEnv claudeSettings_{"ORVIK_SETTINGS_PATH", claudeSettings().toUtf8()};
    ScopedEnv codexHooks_{"ORVIK_CODEX_HOOKS_PATH", codexHooks().toUtf8()};
    ScopedEnv codexConfig_{"ORVIK_CODEX_CONFIG_PATH", codexConfig().toUtf8()};
    ScopedEnv cursorHooks_{"ORVIK_CURSOR_HOOKS_PATH", cursorHooks().toUtf8()};
    ScopedEnv geminiSettings_{"ORVIK_GEMINI_SETTINGS_PATH",
                              home.file("agents/gemini/settings.json").toUtf8()};
    ScopedEnv debug_{"ORVIK_DEBUG", std::nullopt};
    // The scans never run the agents' command-line tools.
    ScopedEnv noProbes_{"ORVIK_DISABLE_CLI_PROBES", QByteArray("1")};
    ScopedEnv noCaut_{"ORVIK_DISABLE_CAUT", QByteArray("1")};
};

}  // namespace orvik::test
