/*
 * Picks the accent colour from a fixed table of presets, with some moods of the pet taking a
 * colour of their own instead. The table is built on first use and lasts until the program ends,
 * so the references handed out by presets(), teal() and current() stay valid. current() falls back
 * to teal(), and accent() falls back to current().
 */
#include "core/OrvikTheme.h"

#include "core/SettingKeys.h"
#include "platform/Env.h"

namespace orvik::OrvikTheme {

const QList<Preset>& presets() {
    static const QList<Preset> all = {
        {QStringLiteral("teal"), QStringLiteral("荧光青"), {0.043, 0.612, 0.518}, {0.337, 0.878, 0.761}},
        {QStringLiteral("blue"), QStringLiteral("深海蓝"), {0.094, 0.451, 0.851}, {0.4, 0.7, 1.0}},
        {QStringLiteral("purple"), QStringLiteral("星紫"), {0.451, 0.298, 0.8}, {0.7, 0.55, 1.0}},
        {QStringLiteral("pink"), QStringLiteral("珊瑚粉"), {0.851, 0.278, 0.549}, {1.0, 0.5, 0.7}},
        {QStringLiteral("amber"), QStringLiteral("琥珀"), {0.8, 0.498, 0.051}, {1.0, 0.72, 0.3}},
    };
    return all;
}

const Preset& teal() {
    // Relies on teal standing first in the table; another order would change what an unknown id
    // falls back to.
    return presets().front();
}

const Preset& current() {
    const QString wanted = Env::nonEmpty("ORVIK_THEME").value_or(SettingKeys::themeColor.read());
    for (const auto& p : presets()) {
        if (p.id == wanted) {
            return p;
        }
    }
    return teal();
}

Color accent(const QString& mood) {
    if (mood == QLatin1String("hungry")) {
        return Color::krill();
    }
    if (mood == QLatin1String("lonely") || mood == QLatin1String("sleepy") ||
        mood == QLatin1String("dreamy")) {
        return Color::orvikBody();
    }
    if (mood == QLatin1String("mischievous")) {
        return Color::coral();
    }
    return current().color();
}

}  // namespace orvik::OrvikTheme
