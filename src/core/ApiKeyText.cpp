/*
 * Checks key text by length and character range, and turns a failing key into none with a
 * diagnostic line.
 */
#include "core/ApiKeyText.h"

#include <algorithm>

#include "core/Diagnostics.h"

namespace orvik::ApiKeyText {

bool isValid(QStringView key) {
    return key.size() <= maxLength && std::all_of(key.begin(), key.end(), [](QChar c) {
               // Both bounds are exclusive: space (0x20) and DEL (0x7f) fail, "!" to "~" pass.
               return c.unicode() > 0x20 && c.unicode() < 0x7f;
           });
}

std::optional<QString> accepted(std::optional<QString> key, const char* source) {
    // An absent key passes through unlogged; only a present, invalid one is reported.
    if (key && !isValid(*key)) {
        Diagnostics::line("KEY", QStringLiteral("%1 ignored: a key is printable ASCII without spaces or line "
                                                "breaks, at most %2 characters")
                                     .arg(QLatin1String(source))
                                     .arg(maxLength));
        return std::nullopt;
    }
    return key;
}

QString refusalText() {
    return QStringLiteral("Key 只能由英文字母、数字和符号组成，不能含空格、换行或中文；未保存。");
}

}  // namespace orvik::ApiKeyText
