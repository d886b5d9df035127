#pragma once

#include <QtGlobal>
#include <optional>
#include <string_view>

namespace simdjson::dom {
class element;
}

namespace orvik {

// A decimal integer with an optional leading "+" or "-" and nothing else (no spaces, no fraction); none when
// the text is empty, malformed or leaves the signed 64-bit range.
std::optional<qint64> parseDecimalInteger(std::string_view text);

// A JSON number with a whole value inside the signed 64-bit range (5 and 5.0 alike); none for a fraction, a
// number out of range, text, booleans and everything else.
std::optional<qint64> jsonInteger(const simdjson::dom::element& value);

// A loosely typed token count: a whole number as is, any other number truncated toward zero (0 outside the
// 64-bit range), a decimal integer written as text (parseDecimalInteger), everything else 0.
qint64 jsonCount(const simdjson::dom::element& value);

}  // namespace orvik
