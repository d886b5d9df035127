#pragma once

#include <QTimer>
#include <QtGlobal>

namespace orvik::test {

// How far the memory that the process's allocations hold rose above what they held when the object was made:
// what the allocator counts as in use, not what it keeps for later, nor the kernel's buffers, nor other
// processes' pressure. A timer of the main thread looks every millisecond while the event loop runs, so this
// is a lower bound of the peak: an upper limit set on it holds however busy the machine is. ok() is false
// under AddressSanitizer, whose allocator counts otherwise.
class HeapInUse {
public:
    HeapInUse();
    bool ok() const { return ok_; }
    qint64 grownBytes() const;

private:
    static qint64 inUse();

    bool ok_ = true;
    qint64 start_ = 0;
    qint64 peak_ = 0;
    QTimer timer_;
};

}  // namespace orvik::test
