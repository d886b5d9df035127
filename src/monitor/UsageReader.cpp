/*
 * Turns the agents' JSON Lines logs into TokenEvents for a span of hours back from now.
 * claudeEvents() and codexEvents() choose files by a cutoff, then give UsageFileCache::scan() a
 * line reader for the lines that must be read and a collector that is called for every file in
 * order. A Claude line yields at most one event with its own time, a Codex file at most one from
 * its last reported totals. Without a UsageCache, a one-off cache that keeps nothing takes the
 * same path.
 */
#include "monitor/UsageReader.h"

#include <simdjson.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "monitor/JsonValues.h"
#include "monitor/Pricing.h"
#include "monitor/UsageCacheParts.h"
#include "platform/Clock.h"
#include "platform/LineScanner.h"

namespace orvik::UsageReader {

namespace {

// The needles only preselect lines as raw text, sparing the others a JSON parse; a match may stand
// anywhere in the line, so the readers still check the structure.
constexpr std::string_view kClaudeNeedle = "\"usage\"";
constexpr std::string_view kCodexNeedle = "token_count";

// --- time stamps -------------------------------------------------------------------------------------------

bool twoDigits(std::string_view s, std::size_t at, int& out) {
    // Nothing here tests that at + 1 lies within `s`; the caller must have checked the length.
    const char a = s[at];
    const char b = s[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') {
        return false;
    }
    out = (a - '0') * 10 + (b - '0');
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    // January and February count to the year before, which puts the leap day at the end of the
    // shifted year, where it moves no other month.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: January of year 0 becomes
    // year -1 and falls in era -1, not 0.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    // Days since 1 March: for 1 April the month index is 1 and (153 + 2) / 5 gives 31. The -3
    // wraps in unsigned arithmetic, but the sum comes out right.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For the latter, era 4 gives 584388 and doe is 135080, which together leave 0.
    return era * 146097 + qint64(doe) - 719468;
}

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+HH:MM"/"-HH:MM", nothing more.
std::optional<qint64> parseInternetDateTime(std::string_view s) {
    // The two accepted lengths make every fixed index below valid. A stamp with fractional seconds
    // fails here and is left to the fallback in isoMs().
    if (s.size() != 20 && s.size() != 25) {
        return std::nullopt;
    }
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') {
        return std::nullopt;
    }
    int c = 0, yy = 0, mon = 0, day = 0, h = 0, min = 0, sec = 0;
    if (!twoDigits(s, 0, c) || !twoDigits(s, 2, yy) || !twoDigits(s, 5, mon) || !twoDigits(s, 8, day) ||
        !twoDigits(s, 11, h) || !twoDigits(s, 14, min) || !twoDigits(s, 17, sec)) {
        return std::nullopt;
    }
    const int year = c * 100 + yy;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mon < 1 || mon > 12 || day < 1 || h > 23 || min > 59 || sec > 59) {
        return std::nullopt;
    }
    // The month must have passed its range check by now, as it indexes the table.
    if (day > kDays[mon - 1] + (mon == 2 && leapYear(year) ? 1 : 0)) {
        return std::nullopt;
    }
    qint64 offsetSeconds = 0;
    if (s.size() == 20) {
        if (s[19] != 'Z') {
            return std::nullopt;
        }
    } else {
        int oh = 0, om = 0;
        if ((s[19] != '+' && s[19] != '-') || s[22] != ':' || !twoDigits(s, 20, oh) ||
            !twoDigits(s, 23, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offsetSeconds = (s[19] == '-' ? -1 : 1) * qint64(oh * 3600 + om * 60);
    }
    const qint64 seconds =
        daysFromCivil(year, unsigned(mon), unsigned(day)) * 86400 + h * 3600 + min * 60 + sec;
    // Local time minus its offset is UTC: 12:00:00+02:00 becomes 10:00:00Z.
    return (seconds - offsetSeconds) * 1000;
}

QDateTime utcFromMs(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

qint64 cutoffMsFor(double sinceHours) {
    return Clock::shared().nowMs() - std::llround(sinceHours * 3600.0 * 1000.0);
}

// The lines come from a LineScanner, whose padding lets the parser read them where they lie.
static_assert(LineScanner::kPadding >= simdjson::SIMDJSON_PADDING);
simdjson::simdjson_result<simdjson::dom::element> parseScannedLine(std::string_view line,
                                                                   simdjson::dom::parser& parser) {
    // The parsed document belongs to the parser and lasts only until its next parse, so the line
    // readers copy out what they keep.
    return parser.parse(line.data(), line.size(), /*realloc_if_needed=*/false);
}

// --- line readers
// --------------------------------------------------------------------------------------------

qint64 countOrZero(const simdjson::dom::object& o, std::string_view key) {
    // A missing or unusable count becomes 0, so a line with only some of the counts still gives an
    // event.
    simdjson::dom::element v;
    if (o.at_key(key).get(v) != simdjson::SUCCESS) {
        return 0;
    }
    return TokenCount::clamp(jsonInteger(v).value_or(0));
}

void readClaudeLine(std::string_view line, simdjson::dom::parser& parser, qint64 cutoffMs,
                    std::vector<TokenEvent>& out) {
    simdjson::dom::object root;
    // A line that fails this or a later check is dropped without a report, and the scan goes on
    // with the next.
    if (parseScannedLine(line, parser).get_object().get(root) != simdjson::SUCCESS) {
        return;
    }
    std::string_view type;
    if (root.at_key("type").get_string().get(type) != simdjson::SUCCESS || type != "assistant") {
        return;
    }
    std::string_view stamp;
    if (root.at_key("timestamp").get_string().get(stamp) != simdjson::SUCCESS) {
        return;
    }
    const std::optional<qint64> ts = isoMs(stamp);
    if (!ts || *ts < cutoffMs) {
        return;
    }
    simdjson::dom::object message;
    simdjson::dom::object usage;
    if (root.at_key("message").get_object().get(message) != simdjson::SUCCESS ||
        message.at_key("usage").get_object().get(usage) != simdjson::SUCCESS) {
        return;
    }
    const qint64 input = countOrZero(usage, "input_tokens");
    const qint64 output = countOrZero(usage, "output_tokens");
    const qint64 cacheCreate = countOrZero(usage, "cache_creation_input_tokens");
    const qint64 cacheRead = countOrZero(usage, "cache_read_input_tokens");
    // Stands in when the message names no model, so that the line is still priced.
    std::string_view model = "sonnet";
    std::string_view named;
    if (message.at_key("model").get_string().get(named) == simdjson::SUCCESS) {
        model = named;
    }
    const PriceRates price = Pricing::ratesUtf8(model);
    TokenEvent e;
    e.ts = utcFromMs(*ts);
    // Cache reads travel in their own field and enter neither the billable count nor the cost
    // below. The rates are per million tokens: 500'000 input tokens at a rate of 3 add 1.5.
    e.billable = TokenCount::add(TokenCount::add(input, output), cacheCreate);
    e.cacheRead = cacheRead;
    e.cost = double(input) / 1'000'000 * price.input + double(output) / 1'000'000 * price.output +
             double(cacheCreate) / 1'000'000 * price.cacheWrite;
    e.burnable = true;
    out.push_back(e);
}

void readCodexLine(std::string_view line, simdjson::dom::parser& parser, CodexFileTotals& totals) {
    simdjson::dom::object root;
    if (parseScannedLine(line, parser).get_object().get(root) != simdjson::SUCCESS) {
        return;
    }
    simdjson::dom::object payload;
    std::string_view type;
    simdjson::dom::object usage;
    if (root.at_key("payload").get_object().get(payload) != simdjson::SUCCESS ||
        payload.at_key("type").get_string().get(type) != simdjson::SUCCESS || type != "token_count" ||
        payload.at_key("info").at_key("total_token_usage").get_object().get(usage) != simdjson::SUCCESS) {
        return;
    }
    // Figures are replaced, not added up, so the last line read wins. Each is set on its own: one
    // that is absent or no integer leaves the value of an earlier line standing.
    simdjson::dom::element v;
    if (usage.at_key("total_tokens").get(v) == simdjson::SUCCESS) {
        if (const auto total = jsonInteger(v)) {
            totals.total = TokenCount::clamp(*total);
        }
    }
    if (usage.at_key("cached_input_tokens").get(v) == simdjson::SUCCESS) {
        if (const auto cached = jsonInteger(v)) {
            totals.cached = TokenCount::clamp(*cached);
        }
    }
}

}  // namespace

std::optional<qint64> isoMs(std::string_view text) {
    // The strict form goes first because it honours a UTC offset.
    if (auto ms = parseInternetDateTime(text)) {
        return ms;
    }
    if (text.size() < 19) {
        return std::nullopt;  // the prefix plus "Z" cannot be a full date-time
    }
    char fallback[20];
    // Keeps the date and time to the second and reads them as UTC: "2025-01-02T03:04:05.678Z"
    // becomes "2025-01-02T03:04:05Z", without the milliseconds.
    std::memcpy(fallback, text.data(), 19);
    fallback[19] = 'Z';
    return parseInternetDateTime(std::string_view(fallback, 20));
}

std::optional<QDateTime> iso(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    // The byte array must stay alive while isoMs() reads through the view.
    const QByteArray text = value.toString().toUtf8();
    const auto ms = isoMs(std::string_view(text.constData(), std::size_t(text.size())));
    return ms ? std::optional<QDateTime>(utcFromMs(*ms)) : std::nullopt;
}

std::vector<LogFile> recentFiles(const QString& folder, double sinceHours) {
    return LogFiles::recentJsonl(folder, cutoffMsFor(sinceHours), kMaxFiles);
}

TokenEvents claudeEvents(const QString& home, double sinceHours, UsageCache* cache) {
    // Taken once, so that the choice of files and the filter on lines use the same moment.
    const qint64 cutoffMs = cutoffMsFor(sinceHours);
    const QString root = home + QStringLiteral("/.claude/projects");
    const std::vector<LogFile> files =
        cache ? LogFiles::recent(*cache->parts().claudeLogs.files(root), cutoffMs, kMaxFiles)
              : LogFiles::recentJsonl(root, cutoffMs, kMaxFiles);

    // Built in either case, but scanned only without a cache; the choice below yields a reference,
    // so a shared cache is updated in place.
    UsageFileCache<ClaudeFileUsage> oneOff(UsageFileCache<ClaudeFileUsage>::Keep::nothing);
    TokenEvents all;
    (cache ? cache->parts().claude : oneOff)
        .scan(
            files, kClaudeNeedle, cutoffMs,
            [cutoffMs](std::string_view line, simdjson::dom::parser& parser, ClaudeFileUsage& into) {
                readClaudeLine(line, parser, cutoffMs, into.events);
            },
            [&](const LogFile&, const ClaudeFileUsage& committed, const ClaudeFileUsage& tail) {
                // Complete lines come before the unfinished last one, which keeps the events in
                // file order. The events are copied, as the originals stay with the cache entry.
                for (const ClaudeFileUsage* part : {&committed, &tail}) {
                    for (const TokenEvent& e : part->events) {
                        all.append(e);
                    }
                }
            });
    return all;
}

TokenEvents codexEvents(const QString& home, double sinceHours, UsageCache* cache) {
    const qint64 cutoffMs = cutoffMsFor(sinceHours);
    const QString root = home + QStringLiteral("/.codex/sessions");
    const std::vector<LogFile> files =
        cache ? LogFiles::recent(*cache->parts().codexLogs.files(root), cutoffMs, kMaxFiles)
              : LogFiles::recentJsonl(root, cutoffMs, kMaxFiles);
    const PriceRates price = Pricing::ratesUtf8("gpt-5");

    TokenEvents all;
    auto add = [&](const LogFile& file, const CodexFileTotals& totals) {
        const qint64 total = totals.total.value_or(0);
        const qint64 cached = totals.cached.value_or(0);
        // A file that has reported no total, or only zero, gives no event.
        if (total <= 0) {
            return;
        }
        TokenEvent e;
        // The totals cover the whole file, so its modification time stands for all of it.
        e.ts = utcFromMs(file.mtimeMs);
        // Cached tokens are taken out of the total; should they exceed it, the count stops at 0.
        e.billable = std::max<qint64>(0, total - cached);
        e.cacheRead = cached;
        // Only a total is read, with no split into input and output, so each half is priced at one
        // rate. The halving drops an odd token from the cost: 1001 is priced as 500 and 500.
        const qint64 half = e.billable / 2;
        e.cost = double(half) / 1'000'000 * price.input + double(half) / 1'000'000 * price.output;
        e.burnable = false;
        all.append(e);
    };
    // Each figure is the last one the file reports, wherever in the file it was; a file read whole is read
    // from its end (CodexFileTotals::complete).
    UsageFileCache<CodexFileTotals> oneOff(UsageFileCache<CodexFileTotals>::Keep::nothing);
    (cache ? cache->parts().codex : oneOff)
        .scan(
            files, kCodexNeedle, std::numeric_limits<qint64>::min(),
            [](std::string_view line, simdjson::dom::parser& parser, CodexFileTotals& totals) {
                // No line is dropped for its age: the scan gets the lowest possible cutoff, so a
                // changed time span alone never makes a cached file be read again.
                readCodexLine(line, parser, totals);
            },
            [&](const LogFile& file, const CodexFileTotals& committed, const CodexFileTotals& tail) {
                // Merges into a copy, since the unfinished line is read again on the next scan and
                // must not enter the cache's committed state. The tail comes second because later
                // figures win.
                CodexFileTotals last = committed;
                last.append(CodexFileTotals(tail));
                add(file, last);
            });
    return all;
}

}  // namespace orvik::UsageReader
