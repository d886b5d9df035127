#include "app/DevModes.h"

namespace orvik {

namespace {

enum class Condition { Colon, NonEmpty, One };

struct Row {
    DevMode mode;
    const char* variable;
    Condition condition;
};

constexpr Row kRows[] = {
    {DevMode::MakeAvatar, "ORVIK_MAKE_AVATAR", Condition::Colon},
    {DevMode::MakeSprite, "ORVIK_MAKE_SPRITE", Condition::Colon},
    {DevMode::Scene, "ORVIK_SCENE", Condition::Colon},
    {DevMode::Neutral, "ORVIK_NEUTRAL", Condition::Colon},
    {DevMode::Gen, "ORVIK_GEN", Condition::Colon},
    {DevMode::GenFull, "ORVIK_GEN_FULL", Condition::Colon},
    {DevMode::PersonalizeTest, "ORVIK_PERSONALIZE_TEST", Condition::NonEmpty},
    {DevMode::CloneTest, "ORVIK_CLONE_TEST", Condition::Colon},
    {DevMode::CodexLimit, "ORVIK_CODEX_LIMIT", Condition::One},
    {DevMode::Frames, "ORVIK_FRAMES", Condition::NonEmpty},
    {DevMode::Bake, "ORVIK_BAKE", Condition::Colon},
    {DevMode::MakeFrames, "ORVIK_MAKE_FRAMES", Condition::Colon},
    {DevMode::Menubar, "ORVIK_MENUBAR", Condition::Colon},
    {DevMode::Render, "ORVIK_RENDER", Condition::NonEmpty},
    {DevMode::ConnectTest, "ORVIK_CONNECT_TEST", Condition::One},
    {DevMode::Scan, "ORVIK_SCAN", Condition::One},
};

bool meets(Condition condition, const QString& value) {
    switch (condition) {
        case Condition::Colon:
            return value.contains(QLatin1Char(':'));
        case Condition::NonEmpty:
            return !value.isEmpty();
        case Condition::One:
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
        if (meets(row.condition, value)) {
            return DevModeSelection{row.mode, name, value};
        }
    }
    return std::nullopt;
}

}  // namespace orvik
