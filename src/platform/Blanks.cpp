/*
 * Trims and tests text by one shared rule for blanks.
 */
#include "platform/Blanks.h"

#include <algorithm>

namespace orvik::Blanks {

bool isBlank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmed(const QString& text) {
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    // The backward search ends at first, so an all-blank text gives last == first, an empty
    // result.
    const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), isBlank).base();
    return QString(first, last - first);
}

bool isAllBlank(const QString& text) {
    return std::all_of(text.begin(), text.end(), isBlank);
}

}  // namespace orvik::Blanks
