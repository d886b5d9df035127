#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "monitor/LiveRateLimit.h"

namespace orvik {

// One provider's entry of the outside usage tool's report.
struct ProbedQuota {
    QString providerId;                   // normalised agent id
    double primaryUsedPct = 0;            // 0...100, the 5-hour window
    std::optional<double> weeklyUsedPct;  // 0...100
    QString source;                       // always "caut"
    QString plan;                         // "" when the report names none

    bool operator==(const ProbedQuota&) const = default;
};

// Live quota of many agents at once from the optional outside tool `caut` ("caut usage --json --provider
// all"). Blocking (up to about 8 s); background threads only. No state survives a call.
namespace QuotaProbe {

// False exactly when ORVIK_DISABLE_CAUT is "1".
bool cautEnabled();
// ORVIK_CAUT_PATH when it names an executable file, else the first "caut" on PATH (a fixed list when unset).
std::optional<QString> findCautBinary();
// Runs the tool and parses its report; empty on any failure.
QList<ProbedQuota> runCautUsage();
// The usable entries of a report, in report order; a report of another shape gives none.
QList<ProbedQuota> parseCautUsageJSON(const QByteArray& data);
QString normalizeProviderId(const QString& provider);
// One reading per provider id; of several, the highest 5-hour percentage (the first among equals).
QMap<QString, LiveRateLimit> cautLiveMap();

}  // namespace QuotaProbe
}  // namespace orvik
