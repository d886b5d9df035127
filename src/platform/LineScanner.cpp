#include "platform/LineScanner.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace orvik {

namespace {

const char* lastNewline(const char* begin, std::size_t size) {
#ifdef __GLIBC__
    return static_cast<const char*>(memrchr(begin, '\n', size));
#else
    for (const char* p = begin + size; p != begin;) {
        if (*--p == '\n') {
            return p;
        }
    }
    return nullptr;
#endif
}

const char* firstNewline(const char* begin, std::size_t size) {
    return static_cast<const char*>(std::memchr(begin, '\n', size));
}

// A line past the cap is skipped rather than held (a log line of a gigabyte would need several gigabytes to
// parse); said once per run.
std::atomic<qint64> skipped{0};

bool withinCap(qint64 size) {
    if (size <= qint64(LineScanner::kMaxLineBytes)) {
        return true;
    }
    if (skipped.fetch_add(1) == 0) {
        qWarning("[USAGE] skipped a log line longer than %zu bytes; later ones are skipped without a word",
                 LineScanner::kMaxLineBytes);
    }
    return false;
}

}  // namespace

qint64 LineScanner::readAt(int fd, char* into, std::size_t size, qint64 offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, into, size, off_t(offset));
        if (n >= 0 || errno != EINTR) {
            return qint64(n);
        }
    }
}

qint64 LineScanner::skippedLines() {
    return skipped.load();
}

LineScanner::LineScanner(std::string_view needle, std::size_t chunkSize)
    : finder_(needle), chunk_(chunkSize < 1 ? 1 : chunkSize) {}

void LineScanner::reserve(std::size_t bytes) {
    if (bytes <= capacity_) {
        return;
    }
    std::size_t grown = capacity_ == 0 ? 2 * chunk_ : capacity_;
    while (grown < bytes) {
        grown *= 2;
    }
    // Not zeroed: every byte is read into before it is looked at, and zeroing would touch every page of a
    // buffer whose most part a scan of small files never uses. Only the padding after the data is set.
    std::unique_ptr<char[]> fresh(new char[grown + kPadding]);
    if (len_ > 0) {
        std::memcpy(fresh.get(), buf_.get(), len_);
    }
    buf_ = std::move(fresh);
    capacity_ = grown;
}

void LineScanner::dropFront(std::size_t count) {
    if (count >= len_) {
        len_ = 0;
        return;
    }
    std::memmove(buf_.get(), buf_.get() + count, len_ - count);
    len_ -= count;
}

bool LineScanner::scan(int fd, qint64 begin, qint64 end, const LineHandler& onLine) {
    enum class Mode {
        skipping,    // a part that starts mid-file: its first line belongs to the part before
        normal,      // buf_ starts at a line start and holds the part of the current line read so far
        discarding,  // the current line grew beyond a chunk without the needle: only its tail is kept
    };
    const std::size_t keep = finder_.needle().empty() ? 0 : finder_.needle().size() - 1;

    len_ = 0;
    completeEnd_ = -1;
    bytesRead_ = 0;
    Mode mode = begin > 0 ? Mode::skipping : Mode::normal;
    qint64 readPos = begin > 0 ? begin - 1 : 0;
    qint64 bufOffset = readPos;  // file offset of buf_[0]
    std::size_t checked = 0;     // normal: bytes of the current line already searched (less the overlap)
    bool lineHasNeedle = false;  // normal or discarding: the needle was seen in the current line
    qint64 discardedStart = 0;   // discarding: file offset where the current line starts
    bool ok = true;
    bool done = false;

    auto emitRange = [&](qint64 from, qint64 to) {
        if (!withinCap(to - from)) {
            return;
        }
        // The line was too long to keep while it was read: read it again in one piece.
        const auto size = std::size_t(to - from);
        longLine_.resize(size + kPadding);
        std::size_t got = 0;
        while (got < size) {
            const qint64 n = readAt(fd, longLine_.data() + got, size - got, from + qint64(got));
            if (n <= 0) {
                return;  // the file changed under us; the line is lost rather than misread
            }
            got += std::size_t(n);
            bytesRead_ += n;
        }
        onLine(std::string_view(longLine_.data(), size));
    };

    while (!done) {
        reserve(len_ + chunk_);
        const std::size_t fresh = len_;
        const qint64 n = readAt(fd, buf_.get() + len_, chunk_, readPos);
        // Whatever the read gave: after the end of the file or a failure the last line is handed on too.
        std::memset(buf_.get() + len_ + std::size_t(std::max<qint64>(n, 0)), 0, kPadding);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        len_ += std::size_t(n);
        readPos += n;
        bytesRead_ += n;
        std::size_t newData = fresh;

        if (mode == Mode::skipping) {
            const char* nl = firstNewline(buf_.get() + newData, len_ - newData);
            if (nl == nullptr) {
                bufOffset += qint64(len_);
                len_ = 0;
                continue;
            }
            const std::size_t cut = std::size_t(nl - buf_.get()) + 1;
            bufOffset += qint64(cut);
            completeEnd_ = bufOffset;
            dropFront(cut);
            newData = 0;
            mode = Mode::normal;
            checked = 0;
            lineHasNeedle = false;
            if (bufOffset >= end) {
                done = true;
                break;
            }
        }

        if (mode == Mode::discarding) {
            const char* nl = firstNewline(buf_.get() + newData, len_ - newData);
            const std::size_t lineEnd = nl ? std::size_t(nl - buf_.get()) : len_;
            if (!lineHasNeedle && finder_.find(buf_.get(), buf_.get() + lineEnd) != nullptr) {
                lineHasNeedle = true;
            }
            if (nl == nullptr) {
                const std::size_t drop = len_ > keep ? len_ - keep : 0;
                bufOffset += qint64(drop);
                dropFront(drop);
                continue;
            }
            if (lineHasNeedle) {
                emitRange(discardedStart, bufOffset + qint64(lineEnd));
            }
            bufOffset += qint64(lineEnd + 1);
            completeEnd_ = bufOffset;
            dropFront(lineEnd + 1);
            newData = 0;
            mode = Mode::normal;
            checked = 0;
            lineHasNeedle = false;
            if (bufOffset >= end) {
                done = true;
                break;
            }
        }

        // Normal: only the fresh bytes can hold a newline, the carried start of the line has none.
        const char* last = lastNewline(buf_.get() + newData, len_ - newData);
        if (last == nullptr) {
            if (len_ > chunk_ && (!lineHasNeedle || len_ > kMaxLineBytes)) {
                const std::size_t from = checked > keep ? checked - keep : 0;
                if (!lineHasNeedle && finder_.find(buf_.get() + from, buf_.get() + len_) != nullptr) {
                    lineHasNeedle = true;  // it will be parsed, so it has to be kept whole
                } else {
                    // No needle, or too long to hold: only its end is looked for (and the cap is checked
                    // there).
                    mode = Mode::discarding;
                    discardedStart = bufOffset;
                    const std::size_t drop = len_ > keep ? len_ - keep : 0;
                    bufOffset += qint64(drop);
                    dropFront(drop);
                }
                checked = len_;
            }
            continue;
        }

        const char* base = buf_.get();
        const char* regionEnd = last + 1;
        const char* p = base;
        while (p < regionEnd) {
            const char* hit = finder_.find(p, regionEnd);
            if (hit == nullptr) {
                break;
            }
            const char* nlBefore = lastNewline(p, std::size_t(hit - p));
            const char* lineStart = nlBefore ? nlBefore + 1 : p;
            if (bufOffset + (lineStart - base) >= end) {
                if (lineStart != base) {
                    completeEnd_ = std::max(completeEnd_, bufOffset + (lineStart - base));
                }
                done = true;
                break;
            }
            const char* lineEnd = firstNewline(hit, std::size_t(regionEnd - hit));
            if (withinCap(lineEnd - lineStart)) {
                onLine(std::string_view(lineStart, std::size_t(lineEnd - lineStart)));
            }
            p = lineEnd + 1;
        }
        const std::size_t consumed = std::size_t(regionEnd - base);
        bufOffset += qint64(consumed);
        completeEnd_ = bufOffset;
        dropFront(consumed);
        checked = 0;
        lineHasNeedle = false;
        if (bufOffset >= end) {
            done = true;
        }
    }

    if (!done) {
        // The end of the file, or a failed read: the last line may have no newline.
        inOpenTail_ = true;
        if (mode == Mode::normal && len_ > 0 && bufOffset < end &&
            (lineHasNeedle || finder_.find(buf_.get(), buf_.get() + len_) != nullptr) &&
            withinCap(qint64(len_))) {
            onLine(std::string_view(buf_.get(), len_));
        } else if (mode == Mode::discarding &&
                   (lineHasNeedle || finder_.find(buf_.get(), buf_.get() + len_) != nullptr)) {
            emitRange(discardedStart, bufOffset + qint64(len_));
        }
        inOpenTail_ = false;
    }
    len_ = 0;
    return ok;
}

bool LineScanner::scanBackwards(int fd, qint64 size, const LineHandler& onLine,
                                const std::function<bool()>& enough) {
    qint64 begin = std::max<qint64>(size, 0);
    qint64 end = kToEnd;
    for (qint64 span = kLastStretchBytes;; span *= 4) {
        const qint64 from = std::max<qint64>(begin - span, 0);
        if (!scan(fd, from, end, onLine)) {
            return false;
        }
        if (enough() || from == 0) {
            return true;
        }
        begin = from;
        end = from;
    }
}

bool LineScanner::scanFile(const char* path, const LineHandler& onLine) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = scan(fd, 0, kToEnd, onLine);
    ::close(fd);
    return ok;
}

}  // namespace orvik
