#include "platform/HeldMemory.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvik {

namespace {

std::mutex holding;
int holders = 0;

#if defined(__GLIBC__)
// Below this an allocation comes from the heap, which keeps it once freed; glibc allows no more. A frame's
// arrays at 1080×1920 run to a few MB each.
constexpr int kHeapUpTo = 32 * 1024 * 1024;
// Free memory at the heap's top is kept up to this much: more than the keying threads ever hold.
constexpr int kKeepFree = 1024 * 1024 * 1024;
// glibc's own starting values for both, which it documents.
constexpr int kDefault = 128 * 1024;
#endif

}  // namespace

HeldMemory::HeldMemory() {
    const std::lock_guard lock(holding);
    if (holders++ == 0) {
#if defined(__GLIBC__)
        mallopt(M_MMAP_THRESHOLD, kHeapUpTo);
        mallopt(M_TRIM_THRESHOLD, kKeepFree);
#endif
    }
}

HeldMemory::~HeldMemory() {
    const std::lock_guard lock(holding);
    if (--holders == 0) {
#if defined(__GLIBC__)
        mallopt(M_MMAP_THRESHOLD, kDefault);
        mallopt(M_TRIM_THRESHOLD, kDefault);
        malloc_trim(0);
#endif
    }
}

}  // namespace orvik
