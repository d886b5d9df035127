/*
 * Turns Codex session logs into one rate-limit reading. The search lists the logs, orders them by
 * modification time and scans them one at a time, handing each candidate line to the same parser
 * that serves single-line callers, and ends at the first log that yields a reading. With a usage
 * cache, the listing and the per-file results come from it; without one, a fresh walk and a
 * one-off cache take their place, so both cases share the rest of the path.
 */
#include "monitor/CodexUsageReader.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "monitor/LogFiles.h"
#include "monitor/UsageCacheParts.h"
#include "platform/LineScanner.h"

namespace orvik::CodexUsageReader {

namespace {

// The quotes are part of the needle, so only the quoted key matches. This plain substring test
// spares most lines a JSON parse.
constexpr std::string_view kNeedle = "\"rate_limits\"";
constexpr std::size_t kNewestFiles = 12;

struct Window {
    double pct = 0;
    std::optional<QDateTime> resetsAt;
};

// Each field is read on its own: a missing window or a field that is not a number leaves 0 percent
// or no reset time and does not reject the whole reading.
Window readWindow(const simdjson::dom::object& limits, std::string_view key) {
    Window w;
    simdjson::dom::object o;
    if (limits.at_key(key).get_object().get(o) != simdjson::SUCCESS) {
        return w;
    }
    double pct = 0;
    if (o.at_key("used_percent").get_double().get(pct) == simdjson::SUCCESS) {
        w.pct = pct;
    }
    double resets = 0;
    // The value is in seconds. Below 1e14, the product with 1000 stays under 1e17 and so fits a
    // qint64, which llround needs; 1700000000.5 becomes 1700000000500 ms.
    if (o.at_key("resets_at").get_double().get(resets) == simdjson::SUCCESS && std::isfinite(resets) &&
        std::fabs(resets) < 1e14) {
        w.resetsAt = QDateTime::fromMSecsSinceEpoch(std::llround(resets * 1000.0), Qt::UTC);
    }
    return w;
}

// `padded`: the line comes from a LineScanner, whose padding lets the parser read it where it lies.
std::optional<LiveRateLimit> parseWith(std::string_view line, simdjson::dom::parser& parser, bool padded) {
    // simdjson may read this many bytes past the end of a line, so parsing in place is allowed
    // only while the scanner's padding is at least as long.
    static_assert(LineScanner::kPadding >= simdjson::SIMDJSON_PADDING);
    if (line.find(kNeedle) == std::string_view::npos) {
        return std::nullopt;
    }
    simdjson::dom::object root;
    if (parser.parse(line.data(), line.size(), /*realloc_if_needed=*/!padded).get_object().get(root) !=
        simdjson::SUCCESS) {
        return std::nullopt;
    }
    simdjson::dom::object limits;
    simdjson::dom::object payload;
    // The nested object wins; the top level is consulted only when "payload" or its "rate_limits"
    // is missing or not an object.
    const bool inPayload = root.at_key("payload").get_object().get(payload) == simdjson::SUCCESS &&
                           payload.at_key("rate_limits").get_object().get(limits) == simdjson::SUCCESS;
    if (!inPayload && root.at_key("rate_limits").get_object().get(limits) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    const Window primary = readWindow(limits, "primary");
    const Window weekly = readWindow(limits, "secondary");
    LiveRateLimit r;
    r.primaryPct = primary.pct;
    r.weeklyPct = weekly.pct;
    r.primaryResetsAt = primary.resetsAt;
    r.weeklyResetsAt = weekly.resetsAt;
    std::string_view plan;
    // The view points into the parser's own buffers, which the next parse reuses, hence the copy
    // into a QString.
    if (limits.at_key("plan_type").get_string().get(plan) == simdjson::SUCCESS) {
        r.plan = QString::fromUtf8(plan.data(), qsizetype(plan.size()));
    }
    return r;
}

}  // namespace

std::optional<LiveRateLimit> parse(std::string_view line) {
    // One parser per thread reuses its buffers between calls without being shared. The caller's
    // view has no known padding, so the parser is told to copy the line.
    thread_local simdjson::dom::parser parser;
    return parseWith(line, parser, false);
}

std::optional<LiveRateLimit> latest(const QString& home, UsageCache* cache) {
    const QString root = home + QStringLiteral("/.codex/sessions");
    std::shared_ptr<const std::vector<LogFile>> all;
    if (cache) {
        all = cache->parts().codexLogs.files(root);
    } else {
        auto walked = std::make_shared<std::vector<LogFile>>();
        LogFiles::walk(
            root, [](std::string_view name) { return LogFiles::hasExtension(name, "jsonl"); },
            [&](const LogFile& f) {
                walked->push_back(f);
                return true;
            });
        all = std::move(walked);
    }
    // These pointers lead into the vector held by `all`, which must stay alive and unchanged until
    // the loop below is done.
    std::vector<const LogFile*> newest;
    newest.reserve(all->size());
    for (const LogFile& f : *all) {
        newest.push_back(&f);
    }
    // Being stable, the sort keeps files with equal times in listing order.
    std::stable_sort(newest.begin(), newest.end(),
                     [](const LogFile* a, const LogFile* b) { return a->mtimeMs > b->mtimeMs; });
    if (newest.size() > kNewestFiles) {
        newest.resize(kNewestFiles);
    }

    // One file at a time, newest first: the first that holds a reading ends the search.
    UsageFileCache<CodexFileRateLimit> oneOff(UsageFileCache<CodexFileRateLimit>::Keep::nothing);
    UsageFileCache<CodexFileRateLimit>& readings = cache ? cache->parts().codexRateLimits : oneOff;
    std::vector<LogFile> consulted;
    std::optional<LiveRateLimit> found;
    // A file is read from its end until its last reading (CodexFileRateLimit::complete).
    for (const LogFile* file : newest) {
        consulted.push_back(*file);
        readings.scan(
            {*file}, kNeedle, std::numeric_limits<qint64>::min(),
            [](std::string_view line, simdjson::dom::parser& parser, CodexFileRateLimit& into) {
                // A line without a reading leaves the stored one as it was.
                if (auto reading = parseWith(line, parser, true)) {
                    into.last = std::move(reading);
                }
            },
            [&](const LogFile&, const CodexFileRateLimit& committed, const CodexFileRateLimit& tail) {
                // A reading in the tail takes precedence; the committed one counts only when the
                // tail has none.
                found = tail.last ? tail.last : committed.last;
            },
            true);
        if (found) {
            break;
        }
    }
    // The list holds just the files visited: when the third newest gives the reading, it names
    // three files, not twelve.
    readings.retainOnly(consulted);
    return found;
}

}  // namespace orvik::CodexUsageReader
