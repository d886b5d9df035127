#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

// The language of the texts that come in two forms (the update texts): Chinese when the user's first
// preferred language is Chinese, English otherwise.
namespace L10n {

// The desktop's preferred user-interface languages, most preferred first ("zh-CN", "en-US", ...).
QStringList preferredLanguages();
// True when the first preferred language begins with "zh"; false when there is none.
bool isChinese();

// Tests: use this list instead of the desktop's; none restores the desktop's.
void setPreferredLanguagesForTesting(std::optional<QStringList> languages);

// Texts of the settings window's update row.
namespace Update {
QString ignored(qint64 build);
}  // namespace Update

}  // namespace L10n
}  // namespace orvik
