/*
 * Builds the list of recent agent sessions from log files alone. For each agent, a pass picks the
 * recently modified logs, pairs each with the facts found in its tail, and derives a project name
 * and a status from them; scan() then joins both lists, drops entries without a usable project and
 * sorts. The usage cache is optional throughout: null pointers in AgentLogs make the same steps
 * walk the folders and read the tails directly.
 */
#include "monitor/FleetScanner.h"

#include <simdjson.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <string_view>

#include "monitor/LogFiles.h"
#include "monitor/UsageCacheParts.h"
#include "platform/Clock.h"

namespace orvik {

// The switch has no default, so a compiler can warn when a new status is not handled. Idle leaves
// through the final return, which also covers a value outside the enum.
QString fleetStatusRaw(FleetStatus status) {
    switch (status) {
        case FleetStatus::running:
            return QStringLiteral("running");
        case FleetStatus::done:
            return QStringLiteral("done");
        case FleetStatus::idle:
            break;
    }
    return QStringLiteral("idle");
}

// Inverts fleetStatusRaw by trying each status, so the texts live in one place. A new status must
// be added to this list too; matching is case-sensitive.
std::optional<FleetStatus> fleetStatusFromRaw(const QString& raw) {
    for (const FleetStatus s : {FleetStatus::running, FleetStatus::done, FleetStatus::idle}) {
        if (fleetStatusRaw(s) == raw) {
            return s;
        }
    }
    return std::nullopt;
}

namespace FleetScanner {

namespace {

constexpr qint64 kRecentSeconds = 900;
// The limit is exclusive: at 29 seconds a log still counts as running, at 30 it does not.
constexpr qint64 kRunningSeconds = 30;
constexpr int kMaxFilesPerFolder = 80;
constexpr qint64 kTailBytes = 65536;

struct RecentFile {
    LogFile file;
    qint64 ageSec;
};

// The few fields of one log line that the scan looks at; absent when missing or not text.
struct LogRecord {
    std::optional<QString> cwd;
    std::optional<QString> type;
    std::optional<QString> messageStopReason;  // "message"."stop_reason"
    std::optional<QString> payloadCwd;         // "payload"."cwd"
};

// One agent's folder as a pass sees it: where it is, and the usage cache's listing and kept tails (none
// without a cache).
struct AgentLogs {
    QString root;
    LogFolderListing* listing = nullptr;
    FleetTails* tails = nullptr;
};

// The walk skips hidden entries and links; with the caller's listing, an unchanged tree is not walked again.
QList<RecentFile> recentFiles(const AgentLogs& logs, qint64 nowMs) {
    const qint64 cutoffMs = nowMs - kRecentSeconds * 1000;
    const std::vector<LogFile> recent =
        logs.listing ? LogFiles::recent(*logs.listing->files(logs.root), cutoffMs, kMaxFilesPerFolder)
                     : LogFiles::recentJsonl(logs.root, cutoffMs, kMaxFilesPerFolder);
    QList<RecentFile> files;
    for (const LogFile& file : recent) {
        // Integer division drops the fraction, so an age of 29999 ms counts as 29 seconds.
        files.append({file, (nowMs - file.mtimeMs) / 1000});
    }
    return files;
}

// A missing key, a null and a number all come back as no value. The text is copied because the
// view points into parser memory that the next line's parse overwrites.
std::optional<QString> textField(simdjson::dom::object object, const char* key) {
    std::string_view value;
    if (object[key].get_string().get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

// A file that cannot be opened yields an empty list, which callers treat like a log that tells
// nothing.
QList<LogRecord> tail(const QString& path) {
    QList<LogRecord> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return records;
    }
    const qint64 size = std::max<qint64>(0, file.size());
    // The seek can land inside a line: a log of 100000 bytes is read from offset 34464. The cut
    // first piece normally fails to parse and is skipped below, as is a last line still being
    // written.
    if (size > kTailBytes) {
        file.seek(size - kTailBytes);
    }
    const QByteArray data = file.readAll();

    simdjson::dom::parser parser;
    for (const QByteArray& line : data.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        simdjson::dom::object object;
        // The split lines carry no promised padding, so the parser's default of copying the input
        // when needed is relied on here.
        if (parser.parse(line.constData(), size_t(line.size())).get_object().get(object) !=
            simdjson::SUCCESS) {
            continue;
        }
        LogRecord record;
        record.cwd = textField(object, "cwd");
        record.type = textField(object, "type");
        simdjson::dom::object inner;
        if (object["message"].get_object().get(inner) == simdjson::SUCCESS) {
            record.messageStopReason = textField(inner, "stop_reason");
        }
        if (object["payload"].get_object().get(inner) == simdjson::SUCCESS) {
            record.payloadCwd = textField(inner, "cwd");
        }
        records.append(std::move(record));
    }
    return records;
}

// The last component of a working directory taken as a file path; "/" stays "/".
QString projectOf(const std::optional<QString>& cwd) {
    // "?" stands for an unknown directory; scan() removes sessions that carry it.
    if (!cwd || cwd->isEmpty()) {
        return QStringLiteral("?");
    }
    QString path = *cwd;
    // Trailing slashes go first, or the last component would be empty: "/work/app/" gives "app".
    // The size check keeps the final slash of a path made only of slashes.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    if (path == QLatin1String("/")) {
        return path;
    }
    // Without a slash, lastIndexOf gives -1, so the cut starts at 0 and the whole text is kept.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// What a Claude Code log's tail tells: its last working directory and its last reply's stop reason.
FleetTail claudeTail(const QString& path) {
    // Two backward passes are needed because the newest record with a directory and the newest
    // assistant record may be different lines.
    const QList<LogRecord> records = tail(path);
    FleetTail found;
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        if (it->cwd) {
            found.cwd = it->cwd;
            break;
        }
    }
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        // The newest assistant record decides even when it has no stop reason; an older "end_turn"
        // is not searched for.
        if (it->type == QLatin1String("assistant")) {
            found.stopReason = it->messageStopReason;
            break;
        }
    }
    return found;
}

// What a Codex log's tail tells: the working directory of its session record.
FleetTail codexTail(const QString& path) {
    FleetTail found;
    // The first session record ends the search, even if its payload has no directory.
    for (const LogRecord& record : tail(path)) {
        if (record.type == QLatin1String("session_meta")) {
            found.cwd = record.payloadCwd;
            break;
        }
    }
    return found;
}

// The recent logs of one agent with what their tails tell, each read only when the kept tail is stale.
QList<std::pair<RecentFile, FleetTail>> readTails(const AgentLogs& logs, qint64 nowMs,
                                                  FleetTail (*read)(const QString& path)) {
    QList<std::pair<RecentFile, FleetTail>> found;
    std::vector<std::string> paths;
    for (const RecentFile& recent : recentFiles(logs, nowMs)) {
        const QString path = recent.file.qpath();
        const auto readNow = [&path, read] { return read(path); };
        // The cache gets the reader as a callback, so it can skip the file access while its kept
        // tail still fits this file's listing entry.
        found.append({recent, logs.tails ? logs.tails->get(recent.file, readNow) : readNow()});
        paths.push_back(recent.file.path);
    }
    // Done after the loop, when `paths` names each log of this pass; calling it earlier would
    // leave later logs out of the list to keep.
    if (logs.tails) {
        logs.tails->retainOnly(paths);
    }
    return found;
}

QList<FleetSession> scanClaude(const AgentLogs& logs, qint64 nowMs) {
    QList<FleetSession> sessions;
    for (const auto& [file, found] : readTails(logs, nowMs, &claudeTail)) {
        FleetStatus status = FleetStatus::idle;
        // Freshness outranks the stop reason: a log written 10 seconds ago is running even after
        // "end_turn", while at 45 seconds the same log is done. Without that reason it is idle.
        if (file.ageSec < kRunningSeconds) {
            status = FleetStatus::running;
        } else if (found.stopReason == QLatin1String("end_turn")) {
            status = FleetStatus::done;
        }
        sessions.append({QFileInfo(file.file.qpath()).fileName(), QStringLiteral("Claude"),
                         projectOf(found.cwd), status, file.ageSec});
    }
    return sessions;
}

QList<FleetSession> scanCodex(const AgentLogs& logs, qint64 nowMs) {
    QList<FleetSession> sessions;
    for (const auto& [file, found] : readTails(logs, nowMs, &codexTail)) {
        // No stop reason is gathered for Codex, so its sessions are never reported as done.
        const FleetStatus status = file.ageSec < kRunningSeconds ? FleetStatus::running : FleetStatus::idle;
        sessions.append({QFileInfo(file.file.qpath()).fileName(), QStringLiteral("Codex"),
                         projectOf(found.cwd), status, file.ageSec});
    }
    return sessions;
}

}  // namespace

QList<FleetSession> scan(UsageCache* cache) {
    const QString home = QDir::homePath();
    // One time stamp serves both agents, so that their ages are comparable in the sort below.
    const qint64 nowMs = Clock::shared().nowMs();
    UsageCache::Parts* parts = cache ? &cache->parts() : nullptr;
    QList<FleetSession> sessions =
        scanClaude({home + QStringLiteral("/.claude/projects"), parts ? &parts->claudeLogs : nullptr,
                    parts ? &parts->fleetClaude : nullptr},
                   nowMs);
    sessions += scanCodex({home + QStringLiteral("/.codex/sessions"), parts ? &parts->codexLogs : nullptr,
                           parts ? &parts->fleetCodex : nullptr},
                          nowMs);
    // Dropped are sessions with an unknown directory, an empty name or the file system root, none
    // of which names a project.
    sessions.removeIf([](const FleetSession& s) {
        return s.project == QLatin1String("?") || s.project.isEmpty() || s.project == QLatin1String("/");
    });
    // Only running is set apart; done and idle mix by age, so running at 20, done at 40 and idle
    // at 35 seconds come out as 20, 35, 40. On equal keys, the stable sort keeps Claude before
    // Codex.
    std::stable_sort(sessions.begin(), sessions.end(), [](const FleetSession& a, const FleetSession& b) {
        const bool aRunning = a.status == FleetStatus::running;
        const bool bRunning = b.status == FleetStatus::running;
        if (aRunning != bRunning) {
            return aRunning;
        }
        return a.ageSec < b.ageSec;
    });
    return sessions;
}

}  // namespace FleetScanner
}  // namespace orvik
