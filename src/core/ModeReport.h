#pragma once

#include <QString>

namespace orvik {

// What a developer mode reports: its lines, each ending in a newline, and whether it made what it was asked
// for. A mode that made nothing exits with status 1.
struct ModeReport {
    QString text;
    bool ok = true;
};

}  // namespace orvik
