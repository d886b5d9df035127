/*
 * Picks the language of the texts that come in Chinese and English, from one process-wide override
 * when a test has set it, else from the desktop.
 */
#include "cloud/L10n.h"

#include <QLocale>

namespace orvik::L10n {

namespace {

std::optional<QStringList>& override() {
    static std::optional<QStringList> languages;
    return languages;
}

}  // namespace

QStringList preferredLanguages() {
    return override() ? *override() : QLocale::system().uiLanguages();
}

bool isChinese() {
    const QStringList languages = preferredLanguages();
    // Only the first entry counts: zh-CN followed by en-US is Chinese, while en-US followed by
    // zh-CN is English.
    return !languages.isEmpty() && languages.first().startsWith(QLatin1String("zh"));
}

void setPreferredLanguagesForTesting(std::optional<QStringList> languages) {
    override() = std::move(languages);
}

namespace Update {

QString ignored(qint64 build) {
    return isChinese() ? QStringLiteral("已忽略 build %1。可随时再点检查更新。").arg(build)
                       : QStringLiteral("Ignored build %1. You can check again anytime.").arg(build);
}

}  // namespace Update
}  // namespace orvik::L10n
