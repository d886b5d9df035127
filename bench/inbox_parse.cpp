// Measures how fast the inbox watcher turns inbox lines into signals: a 100 MB inbox of typical hook lines is
// appended after the watcher started, then one tick reads and parses all of it on the watcher's thread.
//
//   bench_inbox_parse [megabytes]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "monitor/InboxWatcher.h"
#include "platform/OrvikHome.h"

using namespace orvik;

namespace {

// Written in base 16 the sum has 16 digits, so padding puts 16 zeros in front: n = 1 adds 7919
// (0x1eef) and gives an id ending in 5a17c0de00001eef.
QByteArray uuid(int n) {
    return QByteArray::number(0x5a17c0de00000000LL + n * 7919LL, 16).rightJustified(32, '0');
}

// One line of the mix: mostly Claude stop and notification events, Codex permission requests, the guard's own
// lines and tool events that yield no signal.
QByteArray line(int n) {
    // Ids repeat after 97 lines. As 97 and 10 share no factor, each session meets every kind of
    // line within 970 lines.
    const QByteArray session = uuid(n % 97);
    switch (n % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
            return R"({"session_id":")" + session +
                   R"(","transcript_path":"/home/dev/.claude/projects/-home-dev-src-app/)" + session +
                   R"(.jsonl","cwd":"/home/dev/src/app","hook_event_name":"Stop","stop_hook_active":false,"_src":"claude"})";
        case 4:
        case 5:
            return R"({"session_id":")" + session + R"(","transcript_path":"/home/dev/.claude/projects/x/)" +
                   session +
                   R"(.jsonl","cwd":"/home/dev/src/app","hook_event_name":"Notification","message":"Claude needs your permission to use Bash","_src":"claude"})";
        case 6:
        case 7:
            return R"({"hookEventType":"PermissionRequest","client":"codex","turn_id":)" +
                   QByteArray::number(n) +
                   R"(,"tool_input":{"command":["bash","-lc","cargo test --workspace -- --nocapture"],"description":"运行测试 ✓","workdir":"/home/dev/src/app"},"_src":"codex"})";
        case 8:
            return R"({"kind":"perm","id":")" + session.left(12) +
                   R"(","tool":"Bash","summary":"rm -rf target && cargo build --release"})";
        default:
            return R"({"session_id":")" + session +
                   R"(","hook_event_name":"PreToolUse","tool_name":"Edit","tool_input":{"file_path":"/home/dev/src/app/src/main.rs","old_string":")" +
                   QByteArray(300, 'a') + R"(","new_string":")" + QByteArray(300, 'b') +
                   R"("},"_src":"claude"})";
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    QTemporaryDir home;
    // Set before the watcher is built and the inbox path asked for, so that a lookup of HOME from
    // here on finds the temporary folder, which is removed at exit.
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("ORVIK_DEBUG");

    // Declared before the watcher, whose callback holds a reference to it, so that it outlives the
    // watcher.
    qint64 signalCalls = 0;
    InboxWatcher watcher([&signalCalls](const HookSignals&) { ++signalCalls; });
    watcher.start();

    QFile inbox(OrvikHome::inboxPath());
    // Append keeps what the file already holds. Opening creates a missing file but not a missing
    // folder.
    if (!inbox.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(inbox.fileName()));
        return 1;
    }
    qint64 lines = 0;
    QByteArray block;
    // Counts bytes generated, not yet flushed. The line that crosses the target is still written
    // whole, so the inbox overshoots by less than one line.
    for (qint64 written = 0; written < megabytes * 1024 * 1024; ++lines) {
        const QByteArray l = line(static_cast<int>(lines)) + '\n';
        block += l;
        written += l.size();
        if (block.size() > (1 << 20)) {
            inbox.write(block);
            block.clear();
        }
    }
    // The remainder under the block limit; without it the tail would be counted in lines but
    // absent from the file.
    inbox.write(block);
    // Closing flushes QFile's own buffer, so the tick finds the whole inbox on disk.
    inbox.close();

    QElapsedTimer timer;
    timer.start();
    watcher.pollNow();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Megabytes come from the watcher's offset, while lines counts what was written.
    const double bytes = static_cast<double>(watcher.offset());
    std::printf("inbox_parse: %lld lines (%.1f MB) in %.3f s: %.0f lines/s, %.1f MB/s, %lld signal calls\n",
                static_cast<long long>(lines), bytes / 1048576.0, seconds, lines / seconds,
                bytes / 1048576.0 / seconds, static_cast<long long>(signalCalls));
    // A run that raised no signal exits with 1, so a fast time with nothing parsed doesn't pass
    // for a result.
    return signalCalls > 0 ? 0 : 1;
}
