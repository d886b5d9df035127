#include "support/PeakMemory.h"

#include <QByteArray>
#include <QFile>
#include <optional>

namespace orvik::test {

namespace {

// A "<name>: <n> kB" line of /proc/self/status.
std::optional<qint64> statusKb(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name)) {
            bool ok = false;
            const qint64 kb =
                line.mid(qsizetype(qstrlen(name))).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? std::optional(kb) : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

PeakMemory::PeakMemory() {
#ifdef __SANITIZE_ADDRESS__
    // Under AddressSanitizer freed memory waits in its quarantine and every block carries shadow and red
    // zones: the peak would be the sanitizer's, not ours.
    return;
#endif
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    const auto rss = statusKb("VmRSS:");
    ok_ = rss && reset.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && reset.write("5") == 1;
    startKb_ = rss.value_or(0);
}

qint64 PeakMemory::grownBytes() const {
    return (statusKb("VmHWM:").value_or(startKb_) - startKb_) * 1024;
}

}  // namespace orvik::test
