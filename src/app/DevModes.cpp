/*
 * Chooses at most one developer mode from the environment by walking a table that pairs each
 * variable with the form its value must have. The first row that passes wins.
 */
#include "app/DevModes.h"

namespace orvik {

namespace {

enum class Condition { colon, nonEmpty, one };

struct Row {
    DevMode mode;
    const char* variable;
    Condition condition;
};

// Row order is priority: with ORVIK_SCENE=happy:out.png and ORVIK_SCAN=1 both set, the scene row
// is met first and the scan does not run.
constexpr Row kRows[] = {
    {DevMode::makeAvatar, "ORVIK_MAKE_AVATAR", Condition::colon},
    {DevMode::makeSprite, "ORVIK_MAKE_SPRITE", Condition::colon},
    {DevMode::scene, "ORVIK_SCENE", Condition::colon},
    {DevMode::neutral, "ORVIK_NEUTRAL", Condition::colon},
    {DevMode::gen, "ORVIK_GEN", Condition::colon},
    {DevMode::genFull, "ORVIK_GEN_FULL", Condition::colon},
    {DevMode::personalizeTest, "ORVIK_PERSONALIZE_TEST", Condition::nonEmpty},
    {DevMode::cloneTest, "ORVIK_CLONE_TEST", Condition::colon},
    {DevMode::codexLimit, "ORVIK_CODEX_LIMIT", Condition::one},
    {DevMode::frames, "ORVIK_FRAMES", Condition::nonEmpty},
    {DevMode::bake, "ORVIK_BAKE", Condition::colon},
    {DevMode::makeFrames, "ORVIK_MAKE_FRAMES", Condition::colon},
    {DevMode::menubar, "ORVIK_MENUBAR", Condition::colon},
    {DevMode::render, "ORVIK_RENDER", Condition::nonEmpty},
    {DevMode::connectTest, "ORVIK_CONNECT_TEST", Condition::one},
    {DevMode::scan, "ORVIK_SCAN", Condition::one},
};

bool meets(Condition condition, const QString& value) {
    switch (condition) {
        case Condition::colon:
            // One colon anywhere is enough, so parts() has at least two entries for these modes,
            // though a lone ":" makes both empty.
            return value.contains(QLatin1Char(':'));
        case Condition::nonEmpty:
            return !value.isEmpty();
        case Condition::one:
            return value == QLatin1String("1");
    }
    return false;
}

}  // namespace

std::optional<DevModeSelection> selectDevMode(const QProcessEnvironment& env) {
    for (const Row& row : kRows) {
        const QString name = QString::fromLatin1(row.variable);
        if (!env.contains(name)) {
            continue;
        }
        const QString value = env.value(name);
        // A value of the wrong form does not end the search: ORVIK_GEN=cat is passed over and
        // later rows still get their turn.
        if (meets(row.condition, value)) {
            return DevModeSelection{row.mode, name, value};
        }
    }
    return std::nullopt;
}

}  // namespace orvik
