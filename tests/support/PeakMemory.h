#pragma once

#include <QtGlobal>

namespace orvik::test {

// How far the process's peak resident memory rose above what it held when the object was made: Linux's
// high-water mark is reset then (clear_refs) and read by grownBytes(). ok() is false where the kernel does
// not allow the reset, and under AddressSanitizer; a test then has nothing to measure.
class PeakMemory {
public:
    PeakMemory();
    bool ok() const { return ok_; }
    qint64 grownBytes() const;

private:
    bool ok_ = false;
    qint64 startKb_ = 0;
};

}  // namespace orvik::test
