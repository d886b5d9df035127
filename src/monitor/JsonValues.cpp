/*
 * Turns JSON numbers and decimal text into signed 64-bit integers, testing the range before a
 * conversion could overflow. The strict reader yields none for whatever is not a whole number in
 * range. The lenient counter builds on it and on the text parser, and turns their failures into 0.
 */
#include "monitor/JsonValues.h"

#include <simdjson.h>

#include <cmath>
#include <limits>

namespace orvik {

namespace {

// Doubles at or beyond 2^63 do not fit; -2^63 itself does.
constexpr double kTwo63 = 9223372036854775808.0;

// The range is tested before the cast because casting a double that does not fit is undefined
// behaviour. The cast drops the fraction: 2.9 gives 2, -2.9 gives -2.
std::optional<qint64> truncatedDouble(double d) {
    if (!std::isfinite(d) || d >= kTwo63 || d < -kTwo63) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

}  // namespace

std::optional<qint64> parseDecimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulate negatively so that the minimum value parses too.
    qint64 value = 0;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580, the digit 8 passes and lands exactly on the minimum, while 9 moves
        // the limit to -922337203685477579 and is refused.
        if (value < (kMin + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is
        // out of range.
        if (value == kMin) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

std::optional<qint64> jsonInteger(const simdjson::dom::element& value) {
    switch (value.type()) {
        case simdjson::dom::element_type::INT64:
            return value.get_int64().value_unsafe();
        case simdjson::dom::element_type::UINT64: {
            const uint64_t u = value.get_uint64().value_unsafe();
            if (u > uint64_t(std::numeric_limits<qint64>::max())) {
                return std::nullopt;
            }
            return qint64(u);
        }
        case simdjson::dom::element_type::DOUBLE: {
            const double d = value.get_double().value_unsafe();
            // NaN fails here because it differs from itself; an infinity passes and is refused by
            // truncatedDouble.
            if (std::trunc(d) != d) {
                return std::nullopt;
            }
            return truncatedDouble(d);
        }
        default:
            return std::nullopt;
    }
}

qint64 jsonCount(const simdjson::dom::element& value) {
    switch (value.type()) {
        case simdjson::dom::element_type::INT64:
        case simdjson::dom::element_type::UINT64:
            return jsonInteger(value).value_or(0);
        case simdjson::dom::element_type::DOUBLE:
            return truncatedDouble(value.get_double().value_unsafe()).value_or(0);
        case simdjson::dom::element_type::STRING:
            return parseDecimalInteger(value.get_string().value_unsafe()).value_or(0);
        default:
            return 0;
    }
}

}  // namespace orvik
