/*
 * Takes malloc's own count of used bytes at construction and then on a timer, keeping the highest
 * to compare with the first.
 */
#include "support/HeapInUse.h"

#include <malloc.h>

#include <algorithm>

namespace orvik::test {

HeapInUse::HeapInUse() {
#ifdef __SANITIZE_ADDRESS__
    ok_ = false;
    return;
#endif
    start_ = peak_ = inUse();
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { peak_ = std::max(peak_, inUse()); });
    timer_.start();
}

qint64 HeapInUse::grownBytes() const {
    return std::max(peak_, inUse()) - start_;
}

qint64 HeapInUse::inUse() {
    const struct mallinfo2 info = ::mallinfo2();
    // Large blocks that malloc maps separately are missing from uordblks, so hblkhd adds them.
    return qint64(info.uordblks + info.hblkhd);
}

}  // namespace orvik::test
