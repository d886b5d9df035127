#pragma once

#include <QtGlobal>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/NeedleFinder.h"

namespace orvik {

// Reads a JSON-lines file in chunks and hands on only the lines (without their newline) that contain the
// needle, in file order; the other lines are never looked at beyond the needle search. Lines are split at
// line-feed bytes; a last line without one counts too.
//
// A scan can cover a part of a file: the lines that *start* inside [begin, end) are its own, so a file cut
// into consecutive parts yields each line exactly once. Memory stays at about two chunks whatever the file
// and line sizes, except for a line that contains the needle, which is held whole for its handler (a very
// long one is read again from the file once its end is known, up to kMaxLineBytes).
//
// One scanner belongs to one thread; it keeps its buffer between scans.
class LineScanner {
public:
    // Small enough that a scanner's buffer stays in the core's cache while the kernel copies into it.
    static constexpr std::size_t kDefaultChunk = 256 << 10;
    // A line holding the needle is handed on only up to this size; a longer one is skipped (said once per
    // run), so memory stays bounded whatever a log holds.
    static constexpr std::size_t kMaxLineBytes = 16 << 20;
    // How many lines were skipped so in this run.
    static qint64 skippedLines();
    static constexpr qint64 kToEnd = std::numeric_limits<qint64>::max();
    // Every line handed on is followed in memory by at least this many readable bytes (of no particular
    // content), so a JSON parser that reads ahead in blocks can parse it where it lies, without a copy.
    static constexpr std::size_t kPadding = 64;
    // pread that retries interruptions: the bytes read, 0 at the end of the file, -1 on failure.
    static qint64 readAt(int fd, char* into, std::size_t size, qint64 offset);

    using LineHandler = std::function<void(std::string_view line)>;

    explicit LineScanner(std::string_view needle, std::size_t chunkSize = kDefaultChunk);

    // Scans the open file `fd` (read with pread; its position is not used). Returns false when a read failed:
    // the lines before the failure were handed on and the bytes already read were examined.
    bool scan(int fd, qint64 begin, qint64 end, const LineHandler& onLine);
    // Opens, scans the whole file and closes it; false when it cannot be opened or a read failed.
    bool scanFile(const char* path, const LineHandler& onLine);

    // The first stretch a backward scan reads from a file's end; each further one reaches four times as far.
    static constexpr qint64 kLastStretchBytes = 256 << 10;
    // For a reader that needs only a file's last lines of a kind: scans `fd` from its end backwards in
    // stretches, the lines that start in a stretch being its own (handed on in file order). The first stretch
    // covers the last kLastStretchBytes of `size` and reads on to the real end, so lines written since count.
    // After each stretch `enough` says whether to stop; the stretch that starts the file is the last. False
    // when a read failed (after the lines of the stretches before were handed on).
    bool scanBackwards(int fd, qint64 size, const LineHandler& onLine, const std::function<bool()>& enough);

    // While a handler runs: whether its line is the unfinished last one (no newline after it yet), whose
    // reading a rescan has to repeat once the writer finishes it.
    bool inOpenTail() const { return inOpenTail_; }
    // After a scan: the file offset just past the last newline the scan went over (-1 when it met none), so
    // a later scan can start where the complete lines end; and how many bytes it read.
    qint64 completeEnd() const { return completeEnd_; }
    qint64 bytesRead() const { return bytesRead_; }

    const NeedleFinder& finder() const { return finder_; }

private:
    void reserve(std::size_t bytes);
    void dropFront(std::size_t count);

    NeedleFinder finder_;
    std::size_t chunk_;
    std::unique_ptr<char[]> buf_;
    std::size_t capacity_ = 0;
    std::size_t len_ = 0;
    std::vector<char> longLine_;
    bool inOpenTail_ = false;
    qint64 completeEnd_ = -1;
    qint64 bytesRead_ = 0;
};

}  // namespace orvik
