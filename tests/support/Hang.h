#pragma once

#include <chrono>

namespace orvik::test {

// How long a test waits for what must come before it calls the wait a hang. Only a hang ever reaches it, so
// it lies far above what the slowest case needs on two cores busy with many times their worth of other work,
// and a passing test never waits it out. AddressSanitizer makes every case several times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::seconds kHang{360};
#else
inline constexpr std::chrono::seconds kHang{120};
#endif
// The same in milliseconds, for the waits of Qt that take an int.
inline constexpr int kHangMs = int(std::chrono::milliseconds(kHang).count());

}  // namespace orvik::test
