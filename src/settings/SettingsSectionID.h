#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace orvik {

// The sections of the settings window, in the sidebar's order.
enum class SettingsSectionID { account, agents, monitor, voice, pet, look, more };

// What the sidebar shows of a section and the text it is known by.
struct SettingsSectionInfo {
    SettingsSectionID id;
    QString rawValue;  // "account", "agents", ...
    QString title;     // "账号", "接入", ...
    QString symbol;    // the symbol name of its sidebar icon
};

namespace SettingsSections {

// Every section in declaration order.
const QList<SettingsSectionInfo>& all();
const SettingsSectionInfo& info(SettingsSectionID id);
// The section with exactly that raw value; none for any other text.
std::optional<SettingsSectionID> fromRawValue(const QString& rawValue);

}  // namespace SettingsSections
}  // namespace orvik
