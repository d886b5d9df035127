/*
 * Cuts log files into byte ranges for the scan's threads and works out the order in which to hand
 * them out. Parts are listed file by file with rising offsets, and the ordering returns indexes
 * instead of moving the parts, so results can still be stored in file order.
 */
#include "monitor/ParallelScan.h"

#include <numeric>

#include "platform/LineScanner.h"

namespace orvik::ParallelScan {

// `from` needs one entry per file, and `partBytes` must be above zero because it is a divisor.
std::vector<Part> split(const std::vector<LogFile>& files, const std::vector<qint64>& from,
                        qint64 partBytes) {
    std::vector<Part> parts;
    parts.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const qint64 begin = from[i];
        if (begin < 0) {
            continue;
        }
        // The size is a snapshot: the last part reads on to the real end, so bytes appended meanwhile count.
        const qint64 length = std::max<qint64>(files[i].size - begin, 0);
        // Rounds up, with at least one part even when nothing is new: 40 bytes in parts of 16 give
        // 3, starting at 0, 16 and 32.
        const qint64 count = std::max<qint64>(1, (length + partBytes - 1) / partBytes);
        for (qint64 k = 0; k < count; ++k) {
            parts.push_back(Part{i, begin + k * partBytes,
                                 k + 1 == count ? LineScanner::kToEnd : begin + (k + 1) * partBytes});
        }
    }
    return parts;
}

std::vector<std::size_t> largestFirst(const std::vector<Part>& parts, const std::vector<LogFile>& files) {
    std::vector<std::size_t> order(parts.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    auto length = [&](std::size_t i) {
        const Part& p = parts[i];
        return p.end == LineScanner::kToEnd ? files[p.file].size - p.begin : p.end - p.begin;
    };
    // The stable sort leaves parts of equal length in file order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return length(a) > length(b); });
    return order;
}

}  // namespace orvik::ParallelScan
