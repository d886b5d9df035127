#include "platform/NeedleFinder.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVIK_NEEDLE_X86 1
#endif

namespace orvik {

namespace {

// How often a byte turns up in agents' JSON logs (English text, code, JSON punctuation); only the order
// matters.
int commonness(unsigned char c) {
    switch (c) {
        case ' ':
            return 150;
        case 'e':
            return 127;
        case '"':
            return 100;
        case 't':
            return 91;
        case 'a':
            return 82;
        case 'o':
            return 75;
        case 'i':
            return 70;
        case 'n':
            return 67;
        case 's':
            return 63;
        case 'h':
            return 61;
        case 'r':
            return 60;
        case ':':
        case ',':
            return 50;
        case 'd':
            return 43;
        case 'l':
            return 40;
        case 'c':
        case 'u':
            return 28;
        case 'm':
        case 'w':
            return 24;
        case 'f':
            return 22;
        case 'g':
        case 'y':
        case '_':
            return 20;
        case 'p':
            return 19;
        case 'b':
            return 15;
        case 'v':
            return 10;
        case 'k':
            return 8;
        case 'j':
        case 'x':
            return 2;
        case 'q':
        case 'z':
            return 1;
        default:
            if (c >= '0' && c <= '9') {
                return 20;
            }
            if (c >= 'A' && c <= 'Z') {
                return 10;
            }
            return c < 0x20 || c >= 0x80 ? 1 : 30;
    }
}

#ifdef ORVIK_NEEDLE_X86
bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// Both compare three positions of the needle at once (see NeedleFinder) and return the hit, or nullptr with
// *stoppedAt at the first position the vector loop did not cover.
__attribute__((target("avx2"))) const char* findAvx2(const char* p, const char* lastStart,
                                                     const std::string& n, std::size_t r1, std::size_t r2,
                                                     std::size_t r3, const char** stoppedAt) {
    const __m256i first = _mm256_set1_epi8(n[r1]);
    const __m256i second = _mm256_set1_epi8(n[r2]);
    const __m256i third = _mm256_set1_epi8(n[r3]);
    for (; p + 31 <= lastStart; p += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + r1));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + r2));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + r3));
        auto mask = unsigned(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, second)),
                             _mm256_cmpeq_epi8(c, third))));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(p + bit, n.data(), n.size()) == 0) {
                return p + bit;
            }
            mask &= mask - 1;
        }
    }
    *stoppedAt = p;
    return nullptr;
}

const char* findSse2(const char* p, const char* lastStart, const std::string& n, std::size_t r1,
                     std::size_t r2, std::size_t r3, const char** stoppedAt) {
    const __m128i first = _mm_set1_epi8(n[r1]);
    const __m128i second = _mm_set1_epi8(n[r2]);
    const __m128i third = _mm_set1_epi8(n[r3]);
    for (; p + 15 <= lastStart; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r1));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r2));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r3));
        auto mask = unsigned(_mm_movemask_epi8(_mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second)), _mm_cmpeq_epi8(c, third))));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(p + bit, n.data(), n.size()) == 0) {
                return p + bit;
            }
            mask &= mask - 1;
        }
    }
    *stoppedAt = p;
    return nullptr;
}
#endif

}  // namespace

NeedleFinder::NeedleFinder(std::string_view needle) : needle_(needle) {
    if (needle_.size() < 2) {
        return;
    }
    // The rarest byte first, then the rarest at another position; ties go to the later byte, which tends to
    // sit further from the quote that opens a key.
    auto rarest = [&](std::size_t skip) {
        std::size_t best = skip == 0 ? 1 : 0;
        for (std::size_t i = 0; i < needle_.size(); ++i) {
            if (i != skip && commonness(static_cast<unsigned char>(needle_[i])) <=
                                 commonness(static_cast<unsigned char>(needle_[best]))) {
                best = i;
            }
        }
        return best;
    };
    const std::size_t a = rarest(needle_.size());
    const std::size_t b = rarest(a);
    rare1_ = a < b ? a : b;
    rare2_ = a < b ? b : a;
    // The needle's edge tells a key from the same word in running text ("usage" between quotes, not in a
    // sentence or after an escaped quote).
    edge_ = rare2_ != needle_.size() - 1 ? needle_.size() - 1 : 0;
}

const char* NeedleFinder::find(const char* begin, const char* end) const {
    const std::size_t k = needle_.size();
    if (begin == nullptr || end < begin || std::size_t(end - begin) < k) {
        return nullptr;
    }
    if (k == 0) {
        return begin;
    }
    if (k == 1) {
        return static_cast<const char*>(std::memchr(begin, needle_[0], std::size_t(end - begin)));
    }
    const char* lastStart = end - k;  // the last position where a whole needle fits
    const char* p = begin;
#ifdef ORVIK_NEEDLE_X86
    const char* stopped = p;
    const char* hit = haveAvx2() ? findAvx2(p, lastStart, needle_, rare1_, rare2_, edge_, &stopped)
                                 : findSse2(p, lastStart, needle_, rare1_, rare2_, edge_, &stopped);
    if (hit != nullptr) {
        return hit;
    }
    p = stopped;
#endif
    // Remaining positions (all of them without vector units): jump between occurrences of the rarest byte.
    const char rare = needle_[rare1_];
    while (p <= lastStart) {
        const auto* at =
            static_cast<const char*>(std::memchr(p + rare1_, rare, std::size_t(lastStart - p) + 1));
        if (at == nullptr) {
            return nullptr;
        }
        const char* start = at - rare1_;
        if (std::memcmp(start, needle_.data(), k) == 0) {
            return start;
        }
        p = start + 1;
    }
    return nullptr;
}

}  // namespace orvik
