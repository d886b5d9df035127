#pragma once

#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "monitor/LogFiles.h"

namespace orvik::ParallelScan {

// A stretch of one file: the lines that start in [begin, end) (see LineScanner). A file is cut into parts so
// that one large log is shared between the scan's threads; the results are put back together in file order.
struct Part {
    std::size_t file = 0;
    qint64 begin = 0;
    qint64 end = 0;  // LineScanner::kToEnd for the last part of a file
};

constexpr qint64 kPartBytes = qint64(16) << 20;

// The parts that read file i from offset from[i] on; a file whose from[i] is negative is not read.
std::vector<Part> split(const std::vector<LogFile>& files, const std::vector<qint64>& from,
                        qint64 partBytes = kPartBytes);

// The most threads a scan uses. Scans run in the background, where CPU-seconds count more than a shorter
// wall time: every further thread costs CPU of its own (a fresh buffer and parser to fault in, cold caches,
// a share of the memory bandwidth the others need). On 0.5 GB homes 8 threads took 10-45 % more CPU than
// one, while 3 took about as little as one and were as fast as 8 on a busy machine.
constexpr int kMaxThreads = 3;

// Runs fn(state, index) for every index in [0, count), spread over up to `threads` threads (the calling
// thread among them); each thread makes its own state with makeState(). Indexes are taken in `order` when
// given (larger work first evens out the load). Results belong in slots the caller prepared per index, which
// keeps them in order.
template <class MakeState, class Fn>
void forEach(std::size_t count, MakeState&& makeState, Fn&& fn, const std::vector<std::size_t>& order = {},
             int threads = std::min(QThread::idealThreadCount(), kMaxThreads)) {
    if (count == 0) {
        return;
    }
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        auto state = makeState();
        for (;;) {
            const std::size_t taken = next.fetch_add(1, std::memory_order_relaxed);
            if (taken >= count) {
                return;
            }
            fn(state, order.empty() ? taken : order[taken]);
        }
    };
    const std::size_t helpers = std::min<std::size_t>(std::size_t(std::max(threads, 1)), count) - 1;
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        pool.emplace_back(worker);
    }
    worker();
    for (std::thread& t : pool) {
        t.join();
    }
}

// The indexes of `parts`, longest first (the open-ended last part of a file counts by the file's size).
std::vector<std::size_t> largestFirst(const std::vector<Part>& parts, const std::vector<LogFile>& files);

}  // namespace orvik::ParallelScan
