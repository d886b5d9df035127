#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvik {

// Finds a short byte string in large buffers: the filter that keeps all but a few log lines away from the
// JSON parser. It compares the needle's two rarest bytes and its last (or first) byte 32 (or 16) positions at
// a time and checks the whole needle only where all three match; without vector units it falls back to
// memchr on the rarest byte.
class NeedleFinder {
public:
    explicit NeedleFinder(std::string_view needle);

    std::string_view needle() const { return needle_; }
    // The first occurrence in [begin, end), or nullptr.
    const char* find(const char* begin, const char* end) const;

private:
    std::string needle_;
    std::size_t rare1_ =
        0;  // positions of the two rarest bytes, rare1_ < rare2_ unless the needle is one byte
    std::size_t rare2_ = 0;
    std::size_t edge_ = 0;  // the last byte's position, or the first's when the last is a rare one
};

}  // namespace orvik
