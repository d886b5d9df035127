#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "monitor/HookParser.h"
#include "monitor/LogFiles.h"

class QObject;
class QThread;

namespace orvik {

class TimerHandle;

// Polls ~/.orvik/inbox.jsonl on its own thread and turns every new line into signals. It only reads the
// inbox: the hook scripts append to it, nothing truncates or rewrites it.
//
// The inbox is opened only as a regular file and never blocks (a pipe put in its place is left alone). The
// watcher keeps it open between ticks and knows it by its device and inode, so an inbox that was deleted and
// made again is read from its first byte, whatever its size. A line longer than kMaxLineBytes is skipped
// unread (said once), so memory stays bounded whatever a writer puts there.
//
// `onSignals` runs on the watcher's thread, inside a tick, once per line that yields at least one signal, in
// file order; it must not touch main-thread state (hand the signals over with a queued call) and must not
// call back into the watcher.
class InboxWatcher {
public:
    using Callback = std::function<void(const HookSignals&)>;
    static constexpr std::chrono::milliseconds kPollInterval{1500};
    // Far above any hook line (the guard's longest is about 400 KB), far below what would strain memory.
    static constexpr qint64 kMaxLineBytes = 4 * 1024 * 1024;

    explicit InboxWatcher(Callback onSignals);
    ~InboxWatcher();
    InboxWatcher(const InboxWatcher&) = delete;
    InboxWatcher& operator=(const InboxWatcher&) = delete;

    // Makes sure the inbox exists, skips what it already holds and polls every kPollInterval through
    // Clock::shared(). Main thread, once; later calls do nothing.
    void start();

    // Runs one tick now on the watcher's thread and returns when it is done. For tests and for an owner that
    // knows new lines are waiting; does nothing before start().
    void pollNow();

    // The byte position up to which lines have been handed over (or skipped as too long).
    quint64 offset() const;

private:
    // Makes `fd_` the inbox now at its path; false when there is no regular file to read.
    bool follow();
    void drain();
    void skippedLongLine();
    // Debug lines go to stderr only while ORVIK_DEBUG is exactly "1", read afresh on every call.
    static bool debugOn();
    static void dbg(const QString& text);

    Callback onSignals_;
    std::unique_ptr<QThread> thread_;
    QObject* worker_ = nullptr;  // lives on thread_; the timer and the ticks run there
    std::unique_ptr<TimerHandle> timer_;
    mutable std::mutex mutex_;  // ticks run one at a time, whichever thread the clock fires them on
    quint64 offset_ = 0;
    qint64 seenSize_ =
        -1;        // file size at the end of the last read: unchanged means only a line's tail is there
    int fd_ = -1;  // the inbox being read, held so its inode cannot be reused while we know it
    FileIdentity identity_;
    bool skipping_ = false;  // inside a line too long to hold: everything up to its end is dropped
    bool saidLongLine_ = false;
    qint64 tick_ = 0;
    HookLineParser parser_;
};

}  // namespace orvik
