#pragma once

#include <QStringView>
#include <optional>

namespace orvik {

// A whole decimal number written the strict way: an optional single "+" or "-", then one or more ASCII
// digits, nothing else (no blanks), within the signed 64-bit range. None for anything else.
std::optional<qint64> parseDecimalInt64(QStringView text);

}  // namespace orvik
