#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace orvik::ApiKeyText {

// Longer than any service's key; a text beyond it is something else pasted by mistake.
inline constexpr qsizetype maxLength = 1024;

// Whether a key can go into a request header as it stands: printable ASCII without blanks (so no line break
// can start a header line of its own, and no space, CJK or control character is sent as raw bytes), at most
// maxLength characters. The empty text passes: what an empty key means is the caller's choice.
bool isValid(QStringView key);

// The key when it is valid; otherwise none, with a line on standard error that names where it came from
// (`source`, such as "DASHSCOPE_API_KEY") and never the key itself.
std::optional<QString> accepted(std::optional<QString> key, const char* source);

// What a settings page says about a typed key that is not valid; the key is not saved.
QString refusalText();

}  // namespace orvik::ApiKeyText
