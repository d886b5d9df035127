#include "monitor/InboxWatcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <optional>

#include "core/Diagnostics.h"
#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/LineScanner.h"
#include "platform/OrvikHome.h"

namespace orvik {

namespace {

constexpr qint64 kMaxChunk = 8 * 1024 * 1024;
constexpr qint64 kMinChunk = 64 * 1024;

// Where the JSON object that ends `piece` begins, found by walking back from its closing brace (quotes
// respected); none when the piece does not end with an object. Another writer may leave a line unterminated,
// and the next hook line is then glued to it: the hook's own object is the one at the end.
std::optional<qsizetype> trailingObjectStart(QByteArrayView piece) {
    qsizetype end = piece.size();
    while (end > 0 && (piece[end - 1] == '\r' || piece[end - 1] == ' ' || piece[end - 1] == '\t')) {
        --end;
    }
    if (end == 0 || piece[end - 1] != '}') {
        return std::nullopt;
    }
    int depth = 0;
    bool inString = false;
    for (qsizetype i = end - 1; i >= 0; --i) {
        const char c = piece[i];
        if (c == '"') {
            qsizetype backslashes = 0;
            while (i - backslashes > 0 && piece[i - backslashes - 1] == '\\') {
                ++backslashes;
            }
            if (backslashes % 2 == 0) {
                inString = !inString;
            }
        } else if (!inString && c == '}') {
            ++depth;
        } else if (!inString && c == '{' && --depth == 0) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

InboxWatcher::InboxWatcher(Callback onSignals) : onSignals_(std::move(onSignals)) {}

InboxWatcher::~InboxWatcher() {
    if (thread_) {
        // The timer belongs to the watcher's thread and must go there, before the thread ends.
        QMetaObject::invokeMethod(
            worker_, [this] { timer_.reset(); }, Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
        delete worker_;
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void InboxWatcher::start() {
    if (thread_) {
        return;
    }
    OrvikHome::ensure();
    {
        std::lock_guard lock(mutex_);
        struct stat st {};
        offset_ = follow() && ::fstat(fd_, &st) == 0 ? quint64(st.st_size) : 0;
        seenSize_ = static_cast<qint64>(offset_);
    }
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("ai.orviklabs.orvik.inbox"));
    worker_ = new QObject;
    worker_->moveToThread(thread_.get());
    thread_->start();
    QMetaObject::invokeMethod(
        worker_,
        [this] {
            timer_ = Clock::shared().start(kPollInterval, /*repeat=*/true, worker_, [this] { drain(); });
        },
        Qt::BlockingQueuedConnection);
    dbg(QStringLiteral("watcher started (poll), offset=%1").arg(offset()));
}

void InboxWatcher::pollNow() {
    if (!thread_) {
        return;
    }
    if (QThread::currentThread() == thread_.get()) {
        drain();
        return;
    }
    QMetaObject::invokeMethod(
        worker_, [this] { drain(); }, Qt::BlockingQueuedConnection);
}

quint64 InboxWatcher::offset() const {
    std::lock_guard lock(mutex_);
    return offset_;
}

bool InboxWatcher::follow() {
    if (!OrvikHome::usable()) {
        return false;
    }
    const QByteArray path = QFile::encodeName(OrvikHome::inboxPath());
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;  // missing, or a pipe or device that an open could block on
    }
    const FileIdentity now{quint64(st.st_dev), quint64(st.st_ino)};
    if (fd_ >= 0 && now == identity_) {
        return true;
    }
    // Non-blocking and without following a link: the file may have been swapped since the stat.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        FileIdentity{quint64(st.st_dev), quint64(st.st_ino)} != now) {
        ::close(fd);
        return false;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        // Another file than the one read so far: all of it is new.
        offset_ = 0;
        seenSize_ = -1;
        skipping_ = false;
    }
    fd_ = fd;
    identity_ = now;
    return true;
}

void InboxWatcher::skippedLongLine() {
    if (!saidLongLine_) {
        saidLongLine_ = true;
        Diagnostics::line("INBOX",
                          QStringLiteral("skipped a line longer than %1 bytes; later ones are skipped "
                                         "without a word")
                              .arg(kMaxLineBytes));
    }
}

void InboxWatcher::drain() {
    std::lock_guard lock(mutex_);
    ++tick_;
    const bool open = follow();
    struct stat st {};
    const qint64 size = open && ::fstat(fd_, &st) == 0 ? qint64(st.st_size) : 0;
    const auto offset = static_cast<qint64>(offset_);
    if (tick_ < 3 || size != offset) {
        dbg(QStringLiteral("tick=%1 size=%2 offset=%3").arg(tick_).arg(size).arg(offset));
    }
    if (size == offset || (size > offset && size == seenSize_)) {
        return;  // nothing new, or only the unfinished tail of a line that is still being written
    }
    if (!open) {
        dbg(QStringLiteral("open failed"));
        return;
    }
    if (size < offset) {
        offset_ = 0;  // truncated: read it from its start
        skipping_ = false;
    }

    // Only whole lines are handed over; the offset stops after the last line feed, so a line caught half
    // written is read again, complete, on a later tick.
    const std::size_t padding = HookLineParser::padding();
    const qint64 chunk = std::clamp(size - static_cast<qint64>(offset_), kMinChunk, kMaxChunk);
    QByteArray buffer;
    qint64 carried = 0;
    qint64 bytesRead = 0;
    qint64 readPos = static_cast<qint64>(offset_);
    for (;;) {
        buffer.resize(static_cast<qsizetype>(carried + chunk) + static_cast<qsizetype>(padding));
        const qint64 n = LineScanner::readAt(fd_, buffer.data() + carried, std::size_t(chunk), readPos);
        if (n <= 0) {
            break;
        }
        readPos += n;
        bytesRead += n;
        const qint64 filled = carried + n;
        const char* data = buffer.constData();
        qint64 lineStart = 0;
        if (skipping_) {
            const auto* feed = static_cast<const char*>(std::memchr(data, '\n', std::size_t(filled)));
            if (!feed) {
                offset_ += static_cast<quint64>(filled);
                carried = 0;
                continue;
            }
            lineStart = feed - data + 1;
            skipping_ = false;
        }
        for (;;) {
            const auto* feed = static_cast<const char*>(
                std::memchr(data + lineStart, '\n', static_cast<std::size_t>(filled - lineStart)));
            if (!feed) {
                break;
            }
            const qint64 i = feed - data;
            if (i - lineStart > kMaxLineBytes) {
                skippedLongLine();
            } else if (i > lineStart) {
                const QByteArrayView piece(data + lineStart, i - lineStart);
                auto found = parser_.parse(piece, /*padded=*/true);
                if (!found) {
                    // An unfinished foreign line costs only itself, never the whole event glued to it.
                    if (const auto start = trailingObjectStart(piece); start && *start > 0) {
                        found = parser_.parse(piece.sliced(*start), /*padded=*/true);
                    }
                }
                if (found) {
                    if (debugOn()) {
                        dbg(QStringLiteral("line parsed, signals=%1").arg(found->size()));
                    }
                    if (!found->isEmpty() && onSignals_) {
                        onSignals_(*found);
                    }
                }
            }
            lineStart = i + 1;
        }
        offset_ += static_cast<quint64>(lineStart);
        carried = filled - lineStart;
        if (carried > kMaxLineBytes) {
            // Too long to hold: drop what was read of it and everything up to its end.
            skippedLongLine();
            skipping_ = true;
            offset_ += static_cast<quint64>(carried);
            carried = 0;
        } else if (lineStart > 0 && carried > 0) {
            std::memmove(buffer.data(), data + lineStart, static_cast<std::size_t>(carried));
        }
    }
    seenSize_ = static_cast<qint64>(offset_) + carried;
    dbg(QStringLiteral("drain newBytes=%1").arg(bytesRead));
}

bool InboxWatcher::debugOn() {
    return Env::isOne("ORVIK_DEBUG");
}

void InboxWatcher::dbg(const QString& text) {
    if (!debugOn()) {
        return;
    }
    Diagnostics::line("INBOX", text);
}

}  // namespace orvik
