/*
 * Keeps one static table of the sections and answers lookups by id or by raw value with a linear
 * scan of it. Both go through all(), so a row added there is found by either.
 */
#include "settings/SettingsSectionID.h"

namespace orvik::SettingsSections {

const QList<SettingsSectionInfo>& all() {
    // Built on the first call and kept until the program ends, so references handed out here and
    // by info() stay valid.
    static const QList<SettingsSectionInfo> sections{
        {SettingsSectionID::account, QStringLiteral("account"), QStringLiteral("账号"),
         QStringLiteral("person.crop.circle")},
        {SettingsSectionID::agents, QStringLiteral("agents"), QStringLiteral("接入"), QStringLiteral("link")},
        {SettingsSectionID::monitor, QStringLiteral("monitor"), QStringLiteral("监控"),
         QStringLiteral("chart.bar")},
        {SettingsSectionID::voice, QStringLiteral("voice"), QStringLiteral("语音"),
         QStringLiteral("speaker.wave.2")},
        {SettingsSectionID::pet, QStringLiteral("pet"), QStringLiteral("宠物"), QStringLiteral("pawprint")},
        {SettingsSectionID::look, QStringLiteral("look"), QStringLiteral("外观"),
         QStringLiteral("paintpalette")},
        {SettingsSectionID::more, QStringLiteral("more"), QStringLiteral("其他"),
         QStringLiteral("ellipsis.circle")},
    };
    return sections;
}

const SettingsSectionInfo& info(SettingsSectionID id) {
    for (const SettingsSectionInfo& section : all()) {
        if (section.id == id) {
            return section;
        }
    }
    return all().first();  // unreachable: every enumerator has a row
}

std::optional<SettingsSectionID> fromRawValue(const QString& rawValue) {
    for (const SettingsSectionInfo& section : all()) {
        // The comparison is exact and case-sensitive: "voice" finds its section, while "Voice"
        // finds none.
        if (section.rawValue == rawValue) {
            return section.id;
        }
    }
    return std::nullopt;
}

}  // namespace orvik::SettingsSections
