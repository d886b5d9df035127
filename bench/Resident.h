#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace orvik {

// The resident memory (kB) of a process ("self": this one), from the kernel's own count; 0 once it is gone.
inline qint64 residentKb(const QString& pid = QStringLiteral("self")) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

}  // namespace orvik
