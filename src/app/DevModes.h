#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

// The one-shot developer modes, selected by environment variables in a fixed order.
enum class DevMode {
    makeAvatar,
    makeSprite,
    scene,
    neutral,
    gen,
    genFull,
    personalizeTest,
    cloneTest,
    codexLimit,
    frames,
    bake,
    makeFrames,
    menubar,
    render,
    connectTest,
    scan,
};

struct DevModeSelection {
    DevMode mode;
    QString variable;  // e.g. "ORVIK_SCAN"
    QString value;     // untrimmed
    // The value cut at every ":" (colon modes); empty for the others.
    QStringList parts() const { return value.split(QLatin1Char(':')); }
};

// The first mode whose variable is set and meets its condition (contains ":", is non-empty, or is exactly
// "1").
std::optional<DevModeSelection> selectDevMode(const QProcessEnvironment& env);

}  // namespace orvik
