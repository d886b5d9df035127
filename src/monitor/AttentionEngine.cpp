/*
 * Turns detected agents into load rows and a snapshot of pending events into ranked items, then
 * words both for display. sourceLoad settles how a percentage was obtained, and that trust level
 * steers the later wording. rank turns loads under pressure into items and sorts them by kind;
 * headline speaks for the first item only, and explain combines a top item with a tightest load.
 * Nothing is kept here between calls, but sourceLoad may leave a sample in the calibrator.
 */
#include "monitor/AttentionEngine.h"

#include <algorithm>
#include <cmath>

#include "monitor/UsageCalibrator.h"
#include "pet/PetVitals.h"

namespace orvik {

namespace {

// Inclusive threshold shared by rank and explain: 70 already counts as pressure, 69 does not.
constexpr int kPressurePct = 70;

const QString kCalmHeadline = QStringLiteral("都安静 · 没有要你拍板的事");
const QString kSteady = QStringLiteral("额度偏紧，先稳住节奏。");

// A live percentage as a whole number in 0...100; one that is not a number counts as nothing used.
int roundedPct(double value) {
    // Tested first because clamping does not remove a NaN and lround has no meaningful result for
    // one.
    if (std::isnan(value)) {
        return 0;
    }
    // Clamping before rounding keeps infinities and huge values within what an int can hold; 69.5
    // becomes 70 and so reaches the pressure threshold.
    return int(std::lround(std::clamp(value, 0.0, 100.0)));
}

QString fmtTokenShort(qint64 n) {
    if (n < 1000) {
        return QString::number(n);
    }
    if (n < 1000000) {
        return QString::asprintf("%.1fK", double(n) / 1000.0);
    }
    return QString::asprintf("%.1fM", double(n) / 1000000.0);
}

// Ids compare by Unicode code point, which UTF-16 order does not give for characters beyond the BMP.
bool codePointLess(const QString& a, const QString& b) {
    // For example, U+1F600 starts with the surrogate D83D in UTF-16 and would sort before U+FF01,
    // though its code point is higher.
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

}  // namespace

QString attentionKindRaw(AttentionKind kind) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a newly added kind; calm shares the final return.
    switch (kind) {
        case AttentionKind::needsConfirm:
            return QStringLiteral("needsConfirm");
        case AttentionKind::agentDone:
            return QStringLiteral("agentDone");
        case AttentionKind::quotaPressure:
            return QStringLiteral("quotaPressure");
        case AttentionKind::running:
            return QStringLiteral("running");
        case AttentionKind::connectorGap:
            return QStringLiteral("connectorGap");
        case AttentionKind::calm:
            break;
    }
    return QStringLiteral("calm");
}

// Inverts attentionKindRaw by trying each listed kind, so the spellings live in one place. A new
// kind must join the list or its text will not parse. Matching is exact, case included; unknown
// text gives none.
std::optional<AttentionKind> attentionKindFromRaw(const QString& raw) {
    for (const AttentionKind kind :
         {AttentionKind::needsConfirm, AttentionKind::agentDone, AttentionKind::quotaPressure,
          AttentionKind::running, AttentionKind::connectorGap, AttentionKind::calm}) {
        if (attentionKindRaw(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

QString quotaTrustRaw(QuotaTrust trust) {
    switch (trust) {
        case QuotaTrust::live:
            return QStringLiteral("live");
        case QuotaTrust::calibrated:
            return QStringLiteral("calibrated");
        case QuotaTrust::metered:
            return QStringLiteral("metered");
        case QuotaTrust::missing:
            break;
    }
    return QStringLiteral("missing");
}

QList<QuotaTrust> allQuotaTrusts() {
    return {QuotaTrust::live, QuotaTrust::calibrated, QuotaTrust::metered, QuotaTrust::missing};
}

// Searches allQuotaTrusts, so a level left out of that list would not be recognised.
std::optional<QuotaTrust> quotaTrustFromRaw(const QString& raw) {
    for (const QuotaTrust trust : allQuotaTrusts()) {
        if (quotaTrustRaw(trust) == raw) {
            return trust;
        }
    }
    return std::nullopt;
}

QString quotaTrustLabel(QuotaTrust trust) {
    switch (trust) {
        case QuotaTrust::live:
            return QStringLiteral("官方额度");
        case QuotaTrust::calibrated:
            return QStringLiteral("估算");
        case QuotaTrust::metered:
            return QStringLiteral("本机累计");
        case QuotaTrust::missing:
            break;
    }
    return QStringLiteral("暂无数据");
}

// Tries three forms in turn: percentage with tokens, tokens alone, then the bare trust label. A
// live 42 percent with 1500 tokens reads "5h 42% · 1.5K"; with a percentage of any other trust the
// prefix is "5h·估".
QString SourceLoad::primaryLine() const {
    if (usedPct) {
        const QString prefix = trust == QuotaTrust::live ? QStringLiteral("5h") : QStringLiteral("5h·估");
        return prefix + QLatin1Char(' ') + QString::number(*usedPct) + QStringLiteral("% · ") +
               fmtTokenShort(windowTokens);
    }
    if (windowTokens >= 1) {
        return QStringLiteral("5h ") + fmtTokenShort(windowTokens) + QStringLiteral(" token");
    }
    return quotaTrustLabel(trust);
}

namespace AttentionEngine {

// Takes the strongest source at hand: a live limit, then an estimate from the window's tokens,
// then the week's total, then nothing. A live limit wins even with no tokens counted, and the
// calibrator is then not asked, so no sample is recorded.
SourceLoad sourceLoad(const DetectedAgent& agent) {
    SourceLoad load;
    load.id = agent.id;
    load.name = agent.name;
    if (agent.liveLimit) {
        load.usedPct = roundedPct(agent.liveLimit->primaryPct);
        load.weekPct = roundedPct(agent.liveLimit->weeklyPct);
        load.trust = QuotaTrust::live;
        load.windowTokens = agent.windowTokens;
        load.weekTokens = agent.weekTokens;
    } else if (agent.windowTokens > 0) {
        // Asking the calibrator also records this total as a peak sample.
        load.usedPct = int(std::clamp<qint64>(UsageCalibrator::usedPct(agent.windowTokens), 0, 100));
        load.trust = QuotaTrust::calibrated;
        load.windowTokens = agent.windowTokens;
        load.weekTokens = agent.weekTokens;
    } else if (agent.weekTokens > 0) {
        // usedPct stays unset here, which keeps this load out of aggregateLoadPct, tightest and
        // the quota items of rank.
        load.trust = QuotaTrust::metered;
        load.windowTokens = agent.windowTokens;
        load.weekTokens = agent.weekTokens;
    } else {
        load.trust = QuotaTrust::missing;
    }
    return load;
}

QList<SourceLoad> sourceLoads(const QList<DetectedAgent>& agents) {
    QList<SourceLoad> loads;
    loads.reserve(agents.size());
    for (const DetectedAgent& agent : agents) {
        loads.append(sourceLoad(agent));
    }
    return loads;
}

int aggregateLoadPct(const QList<SourceLoad>& loads) {
    QList<int> values;
    for (const SourceLoad& load : loads) {
        // Loads without a percentage are left out, not counted as zero; when none has one,
        // PetVitals receives an empty list.
        if (load.usedPct) {
            values.append(*load.usedPct);
        }
    }
    return PetVitals::aggregateUsedPct(values);
}

QList<AttentionItem> rank(const AttentionSnapshot& snapshot) {
    QList<AttentionItem> items;
    if (const auto& confirm = snapshot.pendingConfirm) {
        items.append({QStringLiteral("confirm"), AttentionKind::needsConfirm, QStringLiteral("等你确认"),
                      confirm->agent + QStringLiteral("：") + confirm->summary, confirm->agent});
    }
    if (const auto& done = snapshot.recentDone) {
        const QString detail =
            done->label.isEmpty() ? done->agent : done->agent + QStringLiteral(" · ") + done->label;
        items.append({QStringLiteral("done-") + done->agent, AttentionKind::agentDone,
                      QStringLiteral("刚完成"), detail, done->agent});
    }
    for (const SourceLoad& load : snapshot.loads) {
        if (!load.usedPct || *load.usedPct < kPressurePct) {
            continue;
        }
        QString suffix;
        if (load.trust == QuotaTrust::live) {
            suffix = QStringLiteral("（真实额度）");
        } else if (load.trust == QuotaTrust::calibrated) {
            suffix = QStringLiteral("（估算，非官方）");
        }
        items.append({QStringLiteral("quota-") + load.id, AttentionKind::quotaPressure,
                      load.name + QStringLiteral(" 额度偏紧"), load.primaryLine() + suffix, load.name});
    }
    // Calm is added only when nothing else was collected, so it never stands beside another item
    // and the result is never empty.
    if (items.isEmpty()) {
        items.append({QStringLiteral("calm"), AttentionKind::calm, QStringLiteral("都安静"),
                      QStringLiteral("没有要你拍板的事"), std::nullopt});
    }
    std::stable_sort(items.begin(), items.end(), [](const AttentionItem& a, const AttentionItem& b) {
        // The enum's numeric order is the priority, lowest first, so reordering AttentionKind
        // reorders this list. Within a kind the id decides, not the fullness: "quota-claude"
        // precedes "quota-codex" even when the latter is fuller.
        if (a.kind != b.kind) {
            return int(a.kind) < int(b.kind);
        }
        return codePointLess(a.id, b.id);
    });
    return items;
}

QString headline(const QList<AttentionItem>& items) {
    if (items.isEmpty()) {
        return kCalmHeadline;
    }
    // Only the first item is worded, so the list must already be in the order rank gives it.
    const AttentionItem& first = items.first();
    switch (first.kind) {
        case AttentionKind::needsConfirm:
            return first.detail;
        case AttentionKind::agentDone:
            return first.detail + QStringLiteral(" 刚完成");
        case AttentionKind::quotaPressure:
            return first.title + QStringLiteral(" · ") + first.detail;
        case AttentionKind::running:
        case AttentionKind::connectorGap:
            return first.title;
        case AttentionKind::calm:
            break;
    }
    return kCalmHeadline;
}

std::optional<SourceLoad> tightest(const QList<SourceLoad>& loads) {
    std::optional<SourceLoad> best;
    for (const SourceLoad& load : loads) {
        // The comparison is strict, so the first of equally full loads wins: 80, 90, 90 gives the
        // second. best is set only from a load with a percentage, which keeps the dereference of
        // its usedPct valid.
        if (load.usedPct && (!best || *load.usedPct > *best->usedPct)) {
            best = load;
        }
    }
    return best;
}

QString explain(const std::optional<AttentionItem>& top, const std::optional<SourceLoad>& tight) {
    // A missing or calm top item goes on to the wording by load below; the calm case inside the
    // switch merely leaves it.
    if (top && top->kind != AttentionKind::calm) {
        switch (top->kind) {
            case AttentionKind::needsConfirm:
                return QStringLiteral("有一步要你拍板，我先盯着。");
            case AttentionKind::agentDone:
                return QStringLiteral("刚做完一轮，可以回头看一眼。");
            case AttentionKind::quotaPressure:
                // tight is a separate argument and need not be the load that top names. Without
                // it, or when its trust is neither live nor calibrated, the sentence names no
                // source.
                if (!tight) {
                    return kSteady;
                }
                if (tight->trust == QuotaTrust::live) {
                    return tight->name + QStringLiteral(" 官方额度偏紧，我放慢一点。");
                }
                if (tight->trust == QuotaTrust::calibrated) {
                    return tight->name + QStringLiteral(" 负载偏高（历史估算，不是官方剩余），我有点蔫。");
                }
                return kSteady;
            case AttentionKind::running:
                return QStringLiteral("有 agent 在干活，我陪着盯。");
            case AttentionKind::connectorGap:
                return top->detail;
            case AttentionKind::calm:
                break;
        }
    }
    // The order of these tests guards both dereferences. A load at 69 still reads as calm; one at
    // 70 is named with its percentage.
    if (!tight || !tight->usedPct || *tight->usedPct < kPressurePct) {
        return QStringLiteral("一切平静。");
    }
    const QString pct = QString::number(*tight->usedPct);
    if (tight->trust == QuotaTrust::calibrated) {
        return tight->name + QStringLiteral(" 约 ") + pct + QStringLiteral("%（估算）。");
    }
    return tight->name + QLatin1Char(' ') + pct + QStringLiteral("%（真实）。");
}

}  // namespace AttentionEngine
}  // namespace orvik
