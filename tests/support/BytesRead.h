#pragma once

#include <QFile>
#include <QtGlobal>
#include <optional>

namespace orvik::test {

// How many bytes this process has read since the object was made, through read() and its kin, from its
// sockets and files alike: /proc/self/io's "rchar". What Qt's network thread takes from a connection shows
// here as it happens, whatever the kernel buffers or the machine's load. ok() is false where the kernel does
// not tell.
class BytesRead {
public:
    BytesRead() : start_(total()) {}
    bool ok() const { return start_.has_value(); }
    qint64 grownBytes() const { return total().value_or(0) - start_.value_or(0); }

private:
    static std::optional<qint64> total() {
        QFile io(QStringLiteral("/proc/self/io"));
        if (!io.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        for (const QByteArray& line : io.readAll().split('\n')) {
            if (line.startsWith("rchar:")) {
                bool ok = false;
                const qint64 bytes = line.mid(6).trimmed().toLongLong(&ok);
                return ok ? std::optional(bytes) : std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<qint64> start_;
};

}  // namespace orvik::test
