/*
 * Checks how inbox lines become signals and how the polling watcher follows a file that is
 * appended to, truncated, deleted or replaced. The watcher tests create a HookTestHome first, so
 * that the inbox path lies in the temporary home, then as a rule a FakeClock before the watcher,
 * so that ticks run when the test advances time. Bytes go in through append and come back through
 * the callback, mostly into a Received whose labels are compared in file order. Where the
 * watcher's own thread matters, the fake clock is left out and pollNow drives the ticks.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <cstdio>
#include <mutex>

#include "HookTestHome.h"
#include "monitor/HookParser.h"
#include "monitor/InboxWatcher.h"
#include "platform/Json.h"
#include "platform/OrvikHome.h"
#include "support/FakeClock.h"
#include "support/Hang.h"
#include "support/PeakMemory.h"

using namespace orvik;
using namespace std::chrono_literals;
using test::HookTestHome;

namespace {

// Runs a line through both roads: the parsed object through HookParser, the raw bytes through HookLineParser.
std::optional<HookSignals> viaObject(const QByteArray& line) {
    // nullopt stands for a line that is no JSON object, an empty list for an object without
    // signals; asJson keeps the two apart as "none" and "[]".
    const auto object = json::parseObject(line);
    return object ? std::optional(HookParser::signalsFrom(*object)) : std::nullopt;
}

QByteArray asJson(const std::optional<HookSignals>& signalList) {
    if (!signalList) {
        return "none";
    }
    // Keys come out sorted, so the expected strings list them alphabetically whatever their order
    // in the line.
    QJsonArray array;
    for (const auto& s : *signalList) {
        array.append(s);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Creates the inbox if it is missing and closes it on return, so the bytes are in the file before
// the next tick. A failed ASSERT leaves only this function: the test is marked as failed but runs
// on.
void append(const QByteArray& bytes) {
    QFile f(OrvikHome::inboxPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Collects what the watcher hands over; with the fake clock every tick runs on the test thread.
struct Received {
    QList<HookSignals> calls;
    // The callback keeps a pointer to this object, so a Received must be declared before its
    // watcher, to outlive it, and must not be moved.
    InboxWatcher::Callback callback() {
        return [this](const HookSignals& s) { calls << s; };
    }
    // Flattens all calls into one list and so loses where one call ends; tests that care check
    // calls.size() too. A signal without a label shows up as an empty string.
    QStringList labels() const {
        QStringList out;
        for (const auto& call : calls) {
            for (const auto& s : call) {
                out << s["label"].toString();
            }
        }
        return out;
    }
};

// The label is pasted in without escaping, so it must not hold quotes or backslashes. A note is 64
// bytes plus the label, line break included: note("before") has 70.
QByteArray note(const char* label) {
    return QByteArray(R"({"hook_event_name":"Notification","_src":"claude","message":")") + label + "\"}\n";
}

// Redirects file descriptor 2 into a temporary file for the life of the object.
class StderrCapture {
public:
    StderrCapture() {
        file_.open();
        // Text still buffered belongs to the old target, so it is flushed before descriptor 2
        // changes hands.
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(file_.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    // Ends the capture: what is written to stderr afterwards goes to the old target again. The
    // redirected descriptor shares its file offset with file_, and the writes have moved it to the
    // end, hence the seek before reading.
    QStringList lines() {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    // Runs from lines() and again from the destructor. Resetting saved_ to -1 makes the second run
    // do nothing; otherwise it would close a descriptor number that may have been given out again.
    // The flush comes first so that buffered text still lands in the temporary file.
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

}  // namespace

// Each line must give the same result on both roads. The table also fixes how fields fall back: a
// string decides even when it is empty, while a value of another type is passed over. So
// "hook_event_name":"" beside "event":"Stop" gives no signal, but 5 in its place gives "done";
// likewise "_src":"" stays the provider, while 5 lets "ide_name" supply it. A "status" of null
// falls back to the event name, a status of 7 does not. Of a repeated key the last value counts.
TEST(InboxParser, LinesBecomeSignals) {
    const struct {
        const char* line;
        const char* signalsJson;  // "none": not a JSON object
    } cases[] = {
        {R"({"kind":"perm","id":"0123456789ab","tool":"Bash","summary":"ls","extra":[1]})",
         R"([{"extra":[1],"id":"0123456789ab","kind":"perm","summary":"ls","tool":"Bash"}])"},
        {R"({"kind":"agent","status":"running"})",
         R"([{"kind":"agent","provider":"unknown","status":"running"}])"},
        {R"({"kind":"agent","status":"busy","provider":"aider","label":"重构中","x":1})",
         R"([{"kind":"agent","label":"重构中","provider":"aider","status":"busy"}])"},
        {R"({"kind":"agent","status":7,"label":"x"})", "[]"},
        {R"({"kind":"agent","status":null,"hook_event_name":"Stop","_src":"codex"})",
         R"([{"kind":"agent","provider":"codex","status":"done"}])"},
        {R"({"hook_event_name":"Stop","_src":"claude","message":"ignored"})",
         R"([{"kind":"agent","provider":"claude","status":"done"}])"},
        {R"({"hook_event_name":"Notification","_src":"claude","message":"Claude needs your permission to use Bash"})",
         R"([{"kind":"agent","label":"Claude needs your permission to use Bash","provider":"claude","status":"needs_input"}])"},
        {R"({"hook_event_name":"Notification","message":""})",
         R"([{"kind":"agent","label":"","provider":"unknown","status":"needs_input"}])"},
        {R"({"hook_event_name":"Notification"})",
         R"([{"kind":"agent","label":"等待你确认","provider":"unknown","status":"needs_input"}])"},
        {R"({"hookEventType":"PermissionRequest","client":"codex"})",
         R"([{"kind":"agent","label":"等待你批准工具调用","provider":"codex","status":"needs_input"}])"},
        {R"({"hookEventType":"PermissionRequest","client":"codex","tool_input":{"description":"Run tests"}})",
         R"([{"kind":"agent","label":"Run tests","provider":"codex","status":"needs_input"}])"},
        {R"({"event":"permission_request","message":5,"tool_input":{"description":false}})",
         R"([{"kind":"agent","label":"等待你批准工具调用","provider":"unknown","status":"needs_input"}])"},
        {R"({"event":"needs_input","source_app":"warp"})",
         R"([{"kind":"agent","label":"等待你确认","provider":"warp","status":"needs_input"}])"},
        {R"({"hook_event_name":"","event":"Stop"})", "[]"},
        {R"({"hook_event_name":5,"event":"Stop"})",
         R"([{"kind":"agent","provider":"unknown","status":"done"}])"},
        {R"({"hook_event_name":"sessionEnd"})", "[]"},
        {R"({"hook_event_name":"PreToolUse","tool_name":"Bash"})", "[]"},
        {R"({"hook_event_name":"SessionEnd","_src":5,"ide_name":"cursor"})",
         R"([{"kind":"agent","provider":"cursor","status":"done"}])"},
        {R"({"hook_event_name":"session.idle","_src":"","ide_name":"cursor"})",
         R"([{"kind":"agent","provider":"","status":"done"}])"},
        {R"({"hook_event_name":"PreToolUse","hook_event_name":"SubagentStop"})",
         R"([{"kind":"agent","provider":"unknown","status":"done"}])"},
        {R"({"event":"AfterModel","n":123456789012345678901234567890})",
         R"([{"kind":"agent","provider":"unknown","status":"done"}])"},
        {R"({"event":"stop"} )", R"([{"kind":"agent","provider":"unknown","status":"done"}])"},
        {"{}", "[]"},
        {"[1]", "none"},
        {"\"Stop\"", "none"},
        {"null", "none"},
        {"{\"event\":\"Stop\"", "none"},
    };
    // One parser serves all lines, so anything it wrongly kept from one line would show in the
    // result of a later one.
    HookLineParser parser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QByteArray line(c.line);
        EXPECT_EQ(asJson(viaObject(line)).toStdString(), c.signalsJson);
        EXPECT_EQ(asJson(parser.parse(line)).toStdString(), c.signalsJson);
    }
}

// Names are compared by exact spelling, without folding case or trimming: "Stop" and "stop" are
// both known, "STOP" and " Stop" are not. An empty result means that the event gives no signal.
TEST(InboxParser, EventNamesFoldExactly) {
    for (const char* done : {"Stop", "SubagentStop", "stop", "AfterModel", "session.idle", "SessionEnd"}) {
        EXPECT_EQ(HookParser::normalizeEventName(done), "done") << done;
    }
    for (const char* waiting : {"Notification", "PermissionRequest", "permission_request", "needs_input"}) {
        EXPECT_EQ(HookParser::normalizeEventName(waiting), "needs_input") << waiting;
    }
    for (const char* other : {"", "STOP", "sessionEnd", "PreToolUse", "notification", " Stop"}) {
        EXPECT_EQ(HookParser::normalizeEventName(other), "") << other;
    }
}

TEST(InboxWatcher, DeliversOnlyNewLinesAtEachTickInFileOrder) {
    HookTestHome home;
    test::FakeClock clock;
    OrvikHome::ensure();
    // Already in the file when the watcher starts, so it must not turn up in any later list of
    // labels.
    append(note("before start"));
    Received received;
    InboxWatcher watcher(received.callback());
    watcher.start();

    append(note("first"));
    // Pins the poll interval of 1500 ms from both sides: nothing after 1499 ms, the line after one
    // more.
    clock.advance(1499ms);
    EXPECT_TRUE(received.calls.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(received.labels(), QStringList{"first"});

    // Blank lines, garbage and lines without signals in between give no call.
    append(note("a") + "\n\n" + "not json\n[1]\n" + R"({"hook_event_name":"PreToolUse"})" + "\n" + note("b") +
           "\r\n" + note("c"));
    // One tick takes the whole batch. The four calls counted below are "first" from the tick
    // before plus "a", "b" and "c"; the line holding only a carriage return counts as blank.
    clock.advance(1500ms);
    EXPECT_EQ(received.labels(), (QStringList{"first", "a", "b", "c"}));
    EXPECT_EQ(received.calls.size(), 4) << "one call per line";
    clock.advance(3000ms);
    EXPECT_EQ(received.calls.size(), 4);
}

TEST(InboxWatcher, AHalfWrittenLineWaitsForItsEnd) {
    HookTestHome home;
    test::FakeClock clock;
    Received received;
    InboxWatcher watcher(received.callback());
    watcher.start();

    const QByteArray line = note("whole");
    // One complete line and the first 20 bytes of another arrive together; the complete one must
    // not wait for the other.
    append(note("ready") + line.left(20));
    clock.advance(1500ms);
    EXPECT_EQ(received.labels(), QStringList{"ready"});
    // The offset stops behind the last line break, so the fragment is not counted as read until
    // its line is complete.
    EXPECT_EQ(watcher.offset(), quint64(note("ready").size()));
    clock.advance(1500ms);
    EXPECT_EQ(received.calls.size(), 1);

    // The rest comes in two pieces, bytes 20 to 29 and then from 30 on, with a tick between them
    // that still finds no line break. The line must be put together over three ticks and delivered
    // once.
    append(line.mid(20, 10));
    clock.advance(1500ms);
    append(line.mid(30));
    clock.advance(1500ms);
    EXPECT_EQ(received.labels(), (QStringList{"ready", "whole"}));
    EXPECT_EQ(watcher.offset(), quint64(QFileInfo(OrvikHome::inboxPath()).size()));
}

// Another writer left its line unterminated; the next hook line is glued to it. That foreign line may be
// lost, the hook's event never: whether the watcher saw the fragment on its own first or both arrived in one
// tick.
TEST(InboxWatcher, AnUnterminatedForeignLineCostsOnlyItself) {
    // Each fragment misleads a search for the start of the glued hook line in its own way: an open
    // string, open brackets, no JSON at all, escaped quotes and braces inside a string, and an
    // object that lacks only its line break.
    const QByteArray fragments[] = {
        R"({"foreign":"half)",
        R"({"a":{"b":[1,2)",
        "plain text",
        R"({"text":"a \"quoted\" }{ brace\\)",
        R"({"kind":"perm","id":"x","tool":"t","summary":"whole but unterminated"})",
    };
    // The hook line holds braces and quotes in its own strings too.
    const QByteArray hook =
        R"({"hook_event_name":"Notification","_src":"claude","message":"wait {\"x\":1} }"})"
        "\n";
    for (const QByteArray& fragment : fragments) {
        for (const bool seenAlone : {true, false}) {
            HookTestHome home;
            test::FakeClock clock;
            Received received;
            InboxWatcher watcher(received.callback());
            watcher.start();

            append(fragment);
            if (seenAlone) {
                clock.advance(1500ms);
            }
            append(hook + note("next"));
            clock.advance(1500ms);
            // The hook's message must come back whole, so the brace inside its own string may not
            // be taken for the start of the line. "next" shows that reading is in step again. The
            // perm fragment would add an empty label if it were delivered, so the comparison also
            // proves that it is dropped.
            EXPECT_EQ(received.labels(), (QStringList{R"(wait {"x":1} })", "next"}))
                << fragment.constData() << (seenAlone ? " (seen alone)" : " (one tick)");
        }
    }
}

TEST(InboxWatcher, ATruncatedInboxIsReadFromItsStart) {
    HookTestHome home;
    test::FakeClock clock;
    OrvikHome::ensure();
    append(note("old one") + note("old two"));
    Received received;
    InboxWatcher watcher(received.callback());
    watcher.start();

    // Truncation and new line fall between two ticks, so the watcher never sees the empty file. It
    // finds 80 bytes where it had already passed 142, and a size below the offset means starting
    // over at 0.
    ASSERT_TRUE(QFile::resize(OrvikHome::inboxPath(), 0));
    append(note("after truncation"));
    clock.advance(1500ms);
    EXPECT_EQ(received.labels(), QStringList{"after truncation"});

    // A missing inbox is waited for; the one the hooks create next is read from its first byte.
    ASSERT_TRUE(QFile::remove(OrvikHome::inboxPath()));
    // This tick finds no file at all and must leave the watcher able to go on.
    clock.advance(1500ms);
    append(note("new file"));
    clock.advance(1500ms);
    EXPECT_EQ(received.labels(), (QStringList{"after truncation", "new file"}));

    // A file replaced by one of exactly the read size looks unchanged.
    const QByteArray same = note("new fil!");
    // With any other length the changed size would give the replacement away and the case would
    // test something else.
    ASSERT_EQ(same.size(), note("new file").size());
    home.write(".orvik/inbox.jsonl", same);
    clock.advance(1500ms);
    EXPECT_EQ(received.calls.size(), 2);
}

TEST(InboxWatcher, StopsWithItsOwnerAndRunsOffTheMainThread) {
    HookTestHome home;
    {
        test::FakeClock clock;
        Received received;
        {
            // The inner scope destroys the watcher while the clock and received still exist, so
            // that the timer count and the late line can be checked afterwards.
            InboxWatcher watcher(received.callback());
            watcher.start();
            EXPECT_EQ(clock.activeTimers(), 1);
        }
        EXPECT_EQ(clock.activeTimers(), 0);
        append(note("late"));
        clock.advance(3000ms);
        EXPECT_TRUE(received.calls.isEmpty());
    }

    // With the system clock the ticks run on the watcher's own thread.
    QThread* callbackThread = nullptr;
    // The test relies on pollNow returning only when the tick is done: callbackThread is read
    // right after it.
    InboxWatcher watcher([&](const HookSignals&) { callbackThread = QThread::currentThread(); });
    watcher.pollNow();  // before start: nothing
    watcher.start();
    append(note("x"));
    watcher.pollNow();
    ASSERT_NE(callbackThread, nullptr);
    EXPECT_NE(callbackThread, QThread::currentThread());
}

TEST(InboxWatcher, DebugLinesOnlyWithDebugSetToOne) {
    for (const char* value : {"", "true", "1"}) {
        SCOPED_TRACE(value);
        HookTestHome home;
        // The empty value stands for an unset variable: HookTestHome has cleared it, and nothing
        // is set here.
        if (*value) {
            qputenv("ORVIK_DEBUG", value);
        }
        test::FakeClock clock;
        OrvikHome::ensure();
        append(note("before"));
        const int size = note("before").size();
        // Starts before the watcher is made, so that the line written by start() is caught too.
        StderrCapture capture;
        {
            InboxWatcher watcher([](const HookSignals&) {});
            watcher.start();
            clock.advance(4500ms);  // ticks 1 to 3, nothing new
            append(note("after") + "{}\n");
            clock.advance(1500ms);
        }
        const QStringList lines = capture.lines();
        if (QByteArray(value) != "1") {
            EXPECT_TRUE(lines.isEmpty()) << lines.join('|').toStdString();
            continue;
        }
        // 70 bytes of "before", 69 of "after" and 3 for "{}" with its line break make 142, so the
        // drain reports 72 new bytes.
        const int grown = size + note("after").size() + 3;
        // Ticks 1 and 2 are logged although nothing changed, tick 3 is not, and tick 4 is because
        // the file grew. The "{}" line counts as parsed, with no signals.
        EXPECT_EQ(lines.join('\n').toStdString(),
                  (QStringList{QStringLiteral("[INBOX] watcher started (poll), offset=%1").arg(size),
                               QStringLiteral("[INBOX] tick=1 size=%1 offset=%1").arg(size),
                               QStringLiteral("[INBOX] tick=2 size=%1 offset=%1").arg(size),
                               QStringLiteral("[INBOX] tick=4 size=%1 offset=%2").arg(grown).arg(size),
                               QStringLiteral("[INBOX] line parsed, signals=1"),
                               QStringLiteral("[INBOX] line parsed, signals=0"),
                               QStringLiteral("[INBOX] drain newBytes=%1").arg(grown - size)})
                      .join('\n')
                      .toStdString());
    }
}

// A pipe in place of the inbox: a tick neither blocks nor reads it; the regular file that comes back is read.
TEST(InboxWatcher, APipeInPlaceOfTheInboxNeverBlocksATick) {
    HookTestHome home;
    Received received;
    std::mutex mutex;
    // Without the fake clock this runs on the watcher's thread while the test thread owns
    // received, hence the lock here and around the final check.
    InboxWatcher watcher([&](const HookSignals& s) {
        const std::lock_guard lock(mutex);
        received.calls << s;
    });
    watcher.start();
    append(note("before the pipe"));
    watcher.pollNow();
    ASSERT_TRUE(QFile::remove(OrvikHome::inboxPath()));
    const QByteArray fifo = QFile::encodeName(OrvikHome::inboxPath());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);

    // The tick runs on a pool thread so that a blocked open shows as a time-out here instead of
    // stopping the test thread.
    QFuture<void> tick = QtConcurrent::run([&] { watcher.pollNow(); });
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(test::kHangMs)) << "a tick blocked on the pipe";
    if (!tick.isFinished()) {
        // Release the blocked open so the test ends with its failure instead of hanging.
        const int writer = ::open(fifo.constData(), O_RDWR | O_NONBLOCK);
        tick.waitForFinished();
        ::close(writer);
    }

    ASSERT_TRUE(QFile::remove(OrvikHome::inboxPath()));
    append(note("after the pipe"));
    watcher.pollNow();
    const std::lock_guard lock(mutex);
    EXPECT_EQ(received.labels(), (QStringList{"before the pipe", "after the pipe"}));
}

// Deleted and made again, longer than what was read of the old one: the new file is read from its first byte.
TEST(InboxWatcher, AnInboxMadeAgainIsReadWholeWhateverItsSize) {
    HookTestHome home;
    test::FakeClock clock;
    Received received;
    InboxWatcher watcher(received.callback());
    watcher.start();
    // Three lines of 65 bytes put the offset at 195.
    append(note("1") + note("2") + note("3"));
    clock.advance(1500ms);
    ASSERT_EQ(received.labels(), (QStringList{"1", "2", "3"}));

    ASSERT_TRUE(QFile::remove(OrvikHome::inboxPath()));
    QStringList again;
    QByteArray bytes;
    // Ten lines of 69 bytes and two of 70 make 830, more than the 195 already read, so the size
    // alone does not show that the file is new. Reading on from 195 would lose "new 0" and "new 1"
    // and start in the middle of "new 2".
    for (int i = 0; i < 12; ++i) {
        again << QStringLiteral("new %1").arg(i);
        bytes += note(again.last().toUtf8().constData());
    }
    append(bytes);
    clock.advance(1500ms);
    EXPECT_EQ(received.labels(), QStringList({"1", "2", "3"}) + again);
}

// A 50 MB line costs neither the lines around it nor memory: it is skipped unread and said once.
TEST(InboxWatcher, ALineOverTheCapIsSkippedOnceAndMemoryStaysBounded) {
    HookTestHome home;
    test::FakeClock clock;
    Received received;
    InboxWatcher watcher(received.callback());
    watcher.start();
    // Written a megabyte at a time, so the test itself holds next to nothing.
    const QByteArray head = R"({"hook_event_name":"Notification","_src":"claude","message":")";
    const auto appendMegabytes = [](int count) {
        const QByteArray megabyte(1024 * 1024, 'x');
        for (int i = 0; i < count; ++i) {
            append(megabyte);
        }
    };
    StderrCapture capture;
    // Measures from here on, so memory taken by the setup does not count.
    const test::PeakMemory peak;
    append(note("before") + head);
    appendMegabytes(50);
    append("\"}\n");
    clock.advance(1500ms);
    // The second long line is met unfinished by one tick and ended before the next, so the
    // skipping has to carry on from tick to tick until the line break comes.
    append(head);
    appendMegabytes(8);  // another one, still being written
    clock.advance(1500ms);
    appendMegabytes(42);
    append("\"}\n" + note("after"));
    clock.advance(1500ms);
    EXPECT_EQ(received.labels(), (QStringList{"before", "after"}));
    if (peak.ok()) {
        // The bound lies below the 50 MB of one line, so holding a whole line in memory would
        // break it.
        EXPECT_LT(peak.grownBytes(), 32 * 1024 * 1024);
    }
    const QStringList lines = capture.lines();
    // Two lines were skipped, yet the message appears once.
    EXPECT_EQ(lines.filter("[INBOX] skipped a line longer than").size(), 1) << lines.join('|').toStdString();
    // Skipped bytes count as read; otherwise the next tick would go through them again.
    EXPECT_EQ(watcher.offset(), quint64(QFileInfo(OrvikHome::inboxPath()).size()));
}
