#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "support/ScopedEnv.h"
#include "support/StoreFixture.h"

namespace orvik::test {

// The settings tests' world: the store fixture with a quiet desktop, the agents' files only under the
// temporary home, and finders for what a page shows.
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

private:
    ScopedEnv claudeSettings_{"ORVIK_SETTINGS_PATH", std::nullopt};
    ScopedEnv codexHooks_{"ORVIK_CODEX_HOOKS_PATH", std::nullopt};
    ScopedEnv codexConfig_{"ORVIK_CODEX_CONFIG_PATH", std::nullopt};
    ScopedEnv cursorHooks_{"ORVIK_CURSOR_HOOKS_PATH", std::nullopt};
    ScopedEnv geminiSettings_{"ORVIK_GEMINI_SETTINGS_PATH", std::nullopt};
};

}  // namespace orvik::test
