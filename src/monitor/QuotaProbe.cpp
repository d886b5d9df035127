/*
 * Runs an outside tool and turns its JSON report into used percentages per agent. cautLiveMap()
 * calls runCautUsage(), which checks the switch, finds the binary and hands its output to
 * parseCautUsageJSON(); there parseEntry() judges the entries one by one. A failure at any stage
 * comes out as an empty list, so callers cannot tell a disabled tool from a broken report.
 */
#include "monitor/QuotaProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "monitor/ProbeCLI.h"
#include "platform/ChildProcess.h"
#include "platform/Env.h"

namespace orvik::QuotaProbe {

namespace {

constexpr auto kTimeout = std::chrono::milliseconds(8000);

// A JSON number, or text that is wholly a decimal number (no spaces, no percent sign).
std::optional<double> num(const QJsonValue& value) {
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isString()) {
        static const QRegularExpression decimal(
            QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
        const QString text = value.toString();
        if (!decimal.match(text).hasMatch()) {
            return std::nullopt;
        }
        bool ok = false;
        const double v = text.toDouble(&ok);
        return ok ? std::optional<double>(v) : std::nullopt;
    }
    return std::nullopt;
}

// Turns a share left into a share used: 30 left is 70 used. 130 left would be -30 and becomes 0;
// -10 left gives 110, which parseEntry() caps at 100.
double remainingToUsed(double remaining) {
    const double used = 100.0 - remaining;
    return std::isnan(used) || used < 0 ? 0.0 : used;
}

// An entry needs a non-empty provider text, a usage object and a readable primary percentage, or
// it yields nothing. The weekly figure and the plan may be missing.
std::optional<ProbedQuota> parseEntry(const QJsonObject& entry) {
    const QJsonValue providerValue = entry.value(QStringLiteral("provider"));
    if (!providerValue.isString() || providerValue.toString().isEmpty()) {
        return std::nullopt;
    }
    const QJsonValue usageValue = entry.value(QStringLiteral("usage"));
    if (!usageValue.isObject()) {
        return std::nullopt;
    }
    const QJsonObject usage = usageValue.toObject();
    // toObject() gives an empty object when the value is absent or of another type, so the lookups
    // below simply find nothing and move to the next fallback.
    const QJsonObject primary = usage.value(QStringLiteral("primary")).toObject();
    const QJsonObject secondary = usage.value(QStringLiteral("secondary")).toObject();

    std::optional<double> primaryUsed;
    // Tries primary.usedPercent, then primary.remainingPercent, then usage.usedPercent. A field
    // that num() cannot read falls through to the next, but a negative used figure rejects the
    // entry without trying the others.
    if (auto used = num(primary.value(QStringLiteral("usedPercent")))) {
        if (std::isnan(*used) || *used < 0) {
            return std::nullopt;
        }
        primaryUsed = used;
    } else if (auto remaining = num(primary.value(QStringLiteral("remainingPercent")))) {
        primaryUsed = remainingToUsed(*remaining);
    } else if (auto flat = num(usage.value(QStringLiteral("usedPercent")))) {
        if (std::isnan(*flat) || *flat < 0) {
            return std::nullopt;
        }
        primaryUsed = flat;
    }
    if (!primaryUsed) {
        return std::nullopt;
    }

    std::optional<double> weekly;
    if (auto used = num(secondary.value(QStringLiteral("usedPercent")))) {
        weekly = used;
    } else if (auto remaining = num(secondary.value(QStringLiteral("remainingPercent")))) {
        weekly = remainingToUsed(*remaining);
    }
    if (weekly) {
        // A weekly figure out of range is pulled in rather than costing the entry: -5 becomes 0
        // and 130 becomes 100. NaN is handled first because it has no order against the bounds.
        weekly = std::isnan(*weekly) ? 0.0 : std::clamp(*weekly, 0.0, 100.0);
    }

    QString plan;
    // A top-level plan wins whenever it is text, even empty text; usage.identity.plan is consulted
    // only when it is not.
    if (const QJsonValue p = entry.value(QStringLiteral("plan")); p.isString()) {
        plan = p.toString();
    } else if (const QJsonValue identity = usage.value(QStringLiteral("identity")); identity.isObject()) {
        plan = identity.toObject().value(QStringLiteral("plan")).toString();  // "" when not text
    }

    ProbedQuota quota;
    quota.providerId = normalizeProviderId(providerValue.toString());
    // Only the upper bound is left to enforce, as the branches above have ruled out negative
    // values and NaN.
    quota.primaryUsedPct = std::min(*primaryUsed, 100.0);
    quota.weeklyUsedPct = weekly;
    quota.source = QStringLiteral("caut");
    quota.plan = plan;
    return quota;
}

}  // namespace

bool cautEnabled() {
    return !Env::isOne("ORVIK_DISABLE_CAUT");
}

std::optional<QString> findCautBinary() {
    if (const auto path = Env::nonEmpty("ORVIK_CAUT_PATH"); path && ProbeCLI::isExecutableFile(*path)) {
        return *path;
    }
    const QString searchList =
        Env::value("PATH").value_or(QStringLiteral("/usr/local/bin:/opt/homebrew/bin:/usr/bin"));
    return ProbeCLI::findInSearchList(QStringLiteral("caut"), searchList);
}

QList<ProbedQuota> runCautUsage() {
    if (!cautEnabled()) {
        return {};
    }
    const auto tool = findCautBinary();
    if (!tool) {
        return {};
    }
    const auto out = ChildProcess::run(*tool,
                                       {QStringLiteral("usage"), QStringLiteral("--json"),
                                        QStringLiteral("--provider"), QStringLiteral("all")},
                                       kTimeout);
    // Standard error is no fallback here, unlike in ProbeCLI::run(): the parser needs the JSON
    // report, not a message.
    if (!out || out->standardOutput.isEmpty()) {
        return {};
    }
    return parseCautUsageJSON(out->standardOutput);
}

QList<ProbedQuota> parseCautUsageJSON(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return {};
    }
    const QJsonValue dataValue = doc.object().value(QStringLiteral("data"));
    if (!dataValue.isArray()) {
        return {};
    }
    const QJsonArray entries = dataValue.toArray();
    // A single element that is no object discards the whole report, whereas an object with
    // unusable fields is skipped alone in the loop below.
    if (!std::all_of(entries.begin(), entries.end(), [](const QJsonValue& v) { return v.isObject(); })) {
        return {};
    }
    QList<ProbedQuota> result;
    for (const QJsonValue& entry : entries) {
        if (auto quota = parseEntry(entry.toObject())) {
            result.append(*quota);
        }
    }
    return result;
}

QString normalizeProviderId(const QString& provider) {
    const QString s = provider.toLower().trimmed();
    // Tried in order as substrings, so a name holding two needles takes the earlier row:
    // "github-openai" becomes "codex", not "copilot".
    static const std::pair<const char*, const char*> contains[] = {
        {"claude", "claude"}, {"codex", "codex"},   {"openai", "codex"},    {"gemini", "gemini"},
        {"google", "gemini"}, {"cursor", "cursor"}, {"copilot", "copilot"}, {"github", "copilot"},
        {"qwen", "qwen"},     {"iflow", "iflow"},   {"i-flow", "iflow"},    {"opencode", "opencode"},
    };
    for (const auto& [needle, id] : contains) {
        if (s.contains(QLatin1String(needle))) {
            return QLatin1String(id);
        }
    }
    // Compared as a whole name, so "open-code-x" is not mapped and comes back as it is.
    if (s == QLatin1String("open-code")) {
        return QStringLiteral("opencode");
    }
    if (s.contains(QLatin1String("kimi"))) {
        return QStringLiteral("kimi");
    }
    if (s.contains(QLatin1String("minimax"))) {
        return QStringLiteral("minimax");
    }
    // An unknown provider keeps its trimmed, lower-cased name as its id, so " Foo " and "foo"
    // still share one.
    return s;
}

QMap<QString, LiveRateLimit> cautLiveMap() {
    QMap<QString, LiveRateLimit> map;
    for (const ProbedQuota& quota : runCautUsage()) {
        LiveRateLimit limit;
        limit.primaryPct = quota.primaryUsedPct;
        // The live reading gets 0 for a missing weekly figure, so from here on it looks the same
        // as an unused week.
        limit.weeklyPct = quota.weeklyUsedPct.value_or(0);
        // The plan "Pro" is shown as "Pro·caut"; without a plan the source stands alone.
        limit.plan = quota.plan.isEmpty() ? quota.source : quota.plan + QStringLiteral("·") + quota.source;
        const auto it = map.constFind(quota.providerId);
        // Different providers can share an id, as "codex" and "openai" do. With 40 and then 70 the
        // second replaces the whole reading, weekly figure and plan included, so the fields always
        // come from one entry.
        if (it == map.constEnd() || limit.primaryPct > it->primaryPct) {
            map.insert(quota.providerId, limit);
        }
    }
    return map;
}

}  // namespace orvik::QuotaProbe
