#pragma once

#include <QList>
#include <QString>

#include "core/Color.h"

namespace orvik::OrvikTheme {

// A colour preset the user picks as the interface's accent; `id` is what SettingKeys::themeColor stores.
struct Preset {
    QString id;
    QString name;  // shown to the user
    Rgb light;
    Rgb dark;

    Color color() const { return Color::adaptive(light, dark); }
    bool operator==(const Preset&) const = default;
};

// teal, blue, purple, pink, amber, in this order.
const QList<Preset>& presets();
const Preset& teal();

// The preset in force: ORVIK_THEME when set and non-empty, else SettingKeys::themeColor when non-empty, else
// "teal"; an id that matches no preset exactly (case-sensitive) gives teal. Read afresh on every call.
const Preset& current();

// The pet's accent colour for a mood word (exact, case-sensitive); unknown moods take the current preset's.
Color accent(const QString& mood);

}  // namespace orvik::OrvikTheme
