#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "monitor/AgentScanner.h"

namespace orvik {

// What needs the user, in order of urgency: the declaration order is the ranking priority.
enum class AttentionKind { needsConfirm, agentDone, quotaPressure, running, connectorGap, calm };

QString attentionKindRaw(AttentionKind kind);
std::optional<AttentionKind> attentionKindFromRaw(const QString& raw);

// Where a load percentage comes from, and so how far it can be trusted.
enum class QuotaTrust { live, calibrated, metered, missing };

QString quotaTrustRaw(QuotaTrust trust);
std::optional<QuotaTrust> quotaTrustFromRaw(const QString& raw);
QList<QuotaTrust> allQuotaTrusts();
// What the user reads for it: "官方额度", "估算", "本机累计", "暂无数据".
QString quotaTrustLabel(QuotaTrust trust);

// One agent's load row for the monitor tab.
struct SourceLoad {
    QString id;
    QString name;
    std::optional<int> usedPct;  // 0...100, the 5-hour window
    std::optional<int> weekPct;  // 0...100, live figures only
    QuotaTrust trust = QuotaTrust::missing;
    qint64 windowTokens = 0;
    qint64 weekTokens = 0;

    // The one-line summary shown in quota items, such as "5h·估 72% · 1.2M".
    QString primaryLine() const;

    bool operator==(const SourceLoad&) const = default;
};

struct AttentionItem {
    QString id;  // "confirm", "done-<agent>", "quota-<load id>", "calm"
    AttentionKind kind = AttentionKind::calm;
    QString title;
    QString detail;
    std::optional<QString> agentName;

    bool operator==(const AttentionItem&) const = default;
};

// Everything one ranking looks at.
struct AttentionSnapshot {
    struct Confirm {
        QString agent;
        QString summary;
        bool operator==(const Confirm&) const = default;
    };
    struct Done {
        QString agent;
        QString label;
        bool operator==(const Done&) const = default;
    };

    std::optional<Confirm> pendingConfirm;
    std::optional<Done> recentDone;
    QList<SourceLoad> loads;
    int runningCount = 0;
    bool claudeDetected = false;
    bool claudeHooked = false;
    bool codexDetected = false;
    bool codexHooked = false;
    bool geminiDetected = false;
    bool geminiHooked = false;
    bool cursorDetected = false;
    bool cursorHooked = false;

    bool operator==(const AttentionSnapshot&) const = default;
};

// Ranks what the monitor knows into items, a headline and a sentence in the pet's voice. Pure functions,
// except that a load without live figures asks the usage calibrator, which records the total it is given.
namespace AttentionEngine {

SourceLoad sourceLoad(const DetectedAgent& agent);
QList<SourceLoad> sourceLoads(const QList<DetectedAgent>& agents);
// The highest of the loads' percentages; 0 when none has one.
int aggregateLoadPct(const QList<SourceLoad>& loads);
// Never empty: the calm item stands in when nothing needs the user.
QList<AttentionItem> rank(const AttentionSnapshot& snapshot);
QString headline(const QList<AttentionItem>& items);
QString explain(const std::optional<AttentionItem>& top, const std::optional<SourceLoad>& tightest);
// The load with the highest percentage, the earliest among equals; none when no load has one.
std::optional<SourceLoad> tightest(const QList<SourceLoad>& loads);

}  // namespace AttentionEngine
}  // namespace orvik
