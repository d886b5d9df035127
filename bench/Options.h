#pragma once

#include <QString>
#include <QStringList>

namespace orvik {

// A whole-number option given as `--name <value>` on a bench's command line, else `fallback`.
inline int option(const QStringList& args, const QString& name, int fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

}  // namespace orvik
