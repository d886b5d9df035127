#include "ui/FmtTokens.h"

#include <algorithm>
#include <cstdio>

namespace orvik {

namespace {

// C's own formatting: Qt's asprintf rounds halves away from zero, C rounds them to the even digit.
QString cFormat(const char* format, double value) {
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromLatin1(buffer, length > 0 ? std::min(length, int(sizeof buffer) - 1) : 0);
}

}  // namespace

QString fmtTokens(qint64 n) {
    if (n >= 1'000'000) {
        return cFormat("%.1fM", double(n) / 1'000'000.0);
    }
    if (n >= 1'000) {
        return cFormat("%.0fK", double(n) / 1'000.0);
    }
    return QString::number(n);
}

}  // namespace orvik
