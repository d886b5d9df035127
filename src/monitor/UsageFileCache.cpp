/*
 * Reads the few bytes before a file offset, by which UsageFileCache tells a file that was appended
 * to from one that was rewritten.
 */
#include "monitor/UsageFileCache.h"

namespace orvik::UsageFileCacheIo {

std::string bytesBefore(const std::string& path, qint64 offset) {
    const qint64 from = std::max<qint64>(0, offset - kBoundaryBytes);
    std::string bytes(std::size_t(offset - from), '\0');
    if (bytes.empty()) {
        return bytes;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::size_t got = 0;
    while (got < bytes.size()) {
        const qint64 n = LineScanner::readAt(fd, bytes.data() + got, bytes.size() - got, from + qint64(got));
        if (n <= 0) {
            break;
        }
        got += std::size_t(n);
    }
    ::close(fd);
    // Cuts off the zero filler, so a short read cannot pass for a full boundary.
    bytes.resize(got);
    return bytes;
}

}  // namespace orvik::UsageFileCacheIo
