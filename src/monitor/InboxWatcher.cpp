#include "monitor/InboxWatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <optional>

#include "core/Diagnostics.h"
#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/OrvikHome.h"

namespace orvik {

namespace {

constexpr qint64 kMaxChunk = 8 * 1024 * 1024;
constexpr qint64 kMinChunk = 64 * 1024;

qint64 inboxSize() {
    const QFileInfo info(OrvikHome::inboxPath());
    return info.exists() ? info.size() : 0;
}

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
    if (!thread_) {
        return;
    }
    // The timer belongs to the watcher's thread and must go there, before the thread ends.
    QMetaObject::invokeMethod(
        worker_, [this] { timer_.reset(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete worker_;
}

void InboxWatcher::start() {
    if (thread_) {
        return;
    }
    OrvikHome::ensure();
    {
        std::lock_guard lock(mutex_);
        offset_ = static_cast<quint64>(inboxSize());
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

void InboxWatcher::drain() {
    std::lock_guard lock(mutex_);
    ++tick_;
    const qint64 size = inboxSize();
    const auto offset = static_cast<qint64>(offset_);
    if (tick_ < 3 || size != offset) {
        dbg(QStringLiteral("tick=%1 size=%2 offset=%3").arg(tick_).arg(size).arg(offset));
    }
    if (size == offset || (size > offset && size == seenSize_)) {
        return;  // nothing new, or only the unfinished tail of a line that is still being written
    }
    QFile file(OrvikHome::inboxPath());
    if (!file.open(QIODevice::ReadOnly)) {
        dbg(QStringLiteral("open failed"));
        return;
    }
    if (size < offset) {
        offset_ = 0;  // truncated or replaced by a smaller file: read it from its start
    }
    if (!file.seek(static_cast<qint64>(offset_))) {
        dbg(QStringLiteral("drain newBytes=0"));
        return;
    }

    // Only whole lines are handed over; the offset stops after the last line feed, so a line caught half
    // written is read again, complete, on a later tick.
    const std::size_t padding = HookLineParser::padding();
    const qint64 chunk = std::clamp(size - static_cast<qint64>(offset_), kMinChunk, kMaxChunk);
    QByteArray buffer;
    qint64 carried = 0;
    qint64 bytesRead = 0;
    for (;;) {
        buffer.resize(static_cast<qsizetype>(carried + chunk) + static_cast<qsizetype>(padding));
        const qint64 n = file.read(buffer.data() + carried, chunk);
        if (n <= 0) {
            break;
        }
        bytesRead += n;
        const qint64 filled = carried + n;
        const char* data = buffer.constData();
        qint64 lineStart = 0;
        for (;;) {
            const auto* feed = static_cast<const char*>(
                std::memchr(data + lineStart, '\n', static_cast<std::size_t>(filled - lineStart)));
            if (!feed) {
                break;
            }
            const qint64 i = feed - data;
            if (i > lineStart) {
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
        if (lineStart > 0 && carried > 0) {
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
