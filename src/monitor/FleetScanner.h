#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace orvik {

class UsageCache;

enum class FleetStatus { running, done, idle };

QString fleetStatusRaw(FleetStatus status);
std::optional<FleetStatus> fleetStatusFromRaw(const QString& raw);

// One agent session whose log was written in the last 15 minutes.
struct FleetSession {
    QString id;       // the log's file name, extension included
    QString agent;    // "Claude" or "Codex"
    QString project;  // last component of the session's working directory
    FleetStatus status = FleetStatus::idle;
    qint64 ageSec = 0;

    bool operator==(const FleetSession&) const = default;
};

// Lists the recent Claude Code and Codex sessions from their own logs. Reads only; blocking, so it runs off
// the main thread. Bounded: at most 80 logs per agent and the last 64 KiB of each.
namespace FleetScanner {

// Running sessions first, then the rest; each group by age, youngest first. With the caller's usage cache,
// the log folders are walked only when something in them changed (see LogFolderListing), and a log is read
// again only when the listing saw it change (see FleetTails).
QList<FleetSession> scan(UsageCache* cache = nullptr);

}  // namespace FleetScanner
}  // namespace orvik
