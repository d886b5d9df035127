/*
 * Checks and converts the text in a single pass, giving up at the first character that is no digit
 * or would overflow.
 */
#include "platform/Decimal.h"

#include <limits>

namespace orvik {

std::optional<qint64> parseDecimalInt64(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // Accumulated as a negative number so that the lowest value fits too.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c - u'0';
        // Division truncates toward zero, so this refuses exactly the digits that would pass the
        // lowest value: at -922337203685477580 an 8 still fits, a 9 does not.
        if (value < (lowest + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart; negating it would overflow.
        if (value == lowest) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

}  // namespace orvik
