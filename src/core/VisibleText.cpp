/*
 * Walks UTF-16 text one code point at a time and appends a visible form of each to the result. The
 * loop joins surrogate pairs and counts source characters, while a helper picks the form, so the
 * result can be longer than the limit.
 */
#include "core/VisibleText.h"

namespace orvik::VisibleText {

namespace {

bool isInvisibleFormat(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) ||
           c == 0xFEFF || c == 0x00AD || c == 0x061C || c == 0x180E || c == 0x2028 || c == 0x2029;
}

void appendVisible(QString& out, char32_t c, bool keepBreaks) {
    if (c == U'\n') {
        out += keepBreaks ? QStringLiteral("⏎\n") : QStringLiteral("⏎");
    } else if (c == U'\t') {
        out += QStringLiteral("⇥");
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || isInvisibleFormat(c) || (c >= 0xD800 && c <= 0xDFFF)) {
        // Named by code point: every font can show that, and it cannot pass for a character of the text.
        out += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    } else {
        const char32_t one[] = {c};
        out += QString::fromUcs4(one, 1);
    }
}

}  // namespace

Shown of(const QString& text, qsizetype maxChars, bool keepBreaks) {
    Shown shown;
    shown.text.reserve(text.size() + 16);
    qsizetype taken = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Tested before the next character is read, so a text of exactly maxChars is not cut:
        // "abc" gives cut = false at 3, true at 2.
        if (maxChars >= 0 && taken == maxChars) {
            shown.cut = true;
            break;
        }
        char32_t c = text.at(i).unicode();
        // A pair counts once; a lone surrogate passes through unjoined and comes out as its code
        // point, such as <U+D83D>.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        appendVisible(shown.text, c, keepBreaks);
        ++taken;
    }
    return shown;
}

}  // namespace orvik::VisibleText
