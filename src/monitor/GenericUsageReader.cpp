/*
 * Estimates an agent's recent token use from the JSON it leaves on disk. events() takes the newest
 * files from recentJSONL(), lets scanJSONL() hand it their objects, and sums what extractTokens()
 * finds into at most one event per file. Counts are looked up under several key spellings, and an
 * object without one adds nothing. A file counts as a whole or not at all: if reading it fails or
 * it is not UTF-8, its sums are dropped.
 */
#include "monitor/GenericUsageReader.h"

#include <simdjson.h>

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "monitor/JsonValues.h"
#include "monitor/LogFiles.h"
#include "monitor/Pricing.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LineScanner.h"

namespace orvik::GenericUsageReader {

namespace {

using Tokens = std::pair<qint64, qint64>;  // billable, cache read
using simdjson::dom::element;
using simdjson::dom::object;

using TokenCount::add;

// A missing key counts as 0, so callers can add up alternative spellings without asking which one
// is present.
qint64 intVal(const object& o, std::string_view key) {
    element v;
    return o.at_key(key).get(v) == simdjson::SUCCESS ? TokenCount::clamp(jsonCount(v)) : 0;
}

qint64 sumOf(const object& o, std::initializer_list<std::string_view> keys) {
    qint64 sum = 0;
    for (const std::string_view key : keys) {
        sum = add(sum, intVal(o, key));
    }
    return sum;
}

// Cache reads are kept apart from the billable sum: input 100, output 20, cache creation 30 and
// cache read 500 give {150, 500}. "total_tokens" is used only when the three parts add up to
// nothing, because it would otherwise count them twice.
std::optional<Tokens> tokensFromUsageDict(const object& usage) {
    const qint64 input = sumOf(usage, {"input_tokens", "prompt_tokens", "inputTokens"});
    const qint64 output = sumOf(usage, {"output_tokens", "completion_tokens", "outputTokens"});
    const qint64 cacheCreate = sumOf(usage, {"cache_creation_input_tokens", "cache_creation_tokens"});
    const qint64 cacheRead = sumOf(usage, {"cache_read_input_tokens", "cached_input_tokens"});
    const qint64 billable = add(add(input, output), cacheCreate);
    if (billable >= 1) {
        return Tokens{billable, cacheRead};
    }
    const qint64 total = intVal(usage, "total_tokens");
    if (total >= 1) {
        return Tokens{total, cacheRead};
    }
    return std::nullopt;
}

// The first rule that applies wins: a "usage" object, "message"."usage", "payload"."usage", a Codex-style
// "payload"."info"."total_token_usage", and last the flat keys of the object itself.
std::optional<Tokens> extractTokens(const object& o) {
    object usage;
    // A missing key or a value that is no object falls through to the next rule. Once a "usage"
    // object is found its answer is final: one without counts yields none, and the flat keys are
    // not tried.
    if (o.at_key("usage").get_object().get(usage) == simdjson::SUCCESS) {
        return tokensFromUsageDict(usage);
    }
    if (o.at_key("message").at_key("usage").get_object().get(usage) == simdjson::SUCCESS) {
        return tokensFromUsageDict(usage);
    }
    object payload;
    if (o.at_key("payload").get_object().get(payload) == simdjson::SUCCESS) {
        if (payload.at_key("usage").get_object().get(usage) == simdjson::SUCCESS) {
            return tokensFromUsageDict(usage);
        }
        object totals;
        if (payload.at_key("info").at_key("total_token_usage").get_object().get(totals) ==
            simdjson::SUCCESS) {
            const qint64 total = intVal(totals, "total_tokens");
            const qint64 cached = intVal(totals, "cached_input_tokens");
            if (total > 0) {
                // The total is taken to include the cached tokens, so they are subtracted: 1000
                // with 800 cached gives {200, 800}. The lower bound of 0 covers a cached count
                // larger than the total.
                return Tokens{std::max<qint64>(total - cached, 0), cached};
            }
        }
    }
    const qint64 sum = add(sumOf(o, {"input_tokens", "prompt_tokens", "inputTokens"}),
                           sumOf(o, {"output_tokens", "completion_tokens", "outputTokens"}));
    if (sum >= 1) {
        return Tokens{sum, 0};
    }
    // Reached only when the flat input and output keys gave nothing, so a total never adds to its
    // own parts.
    const qint64 total = add(intVal(o, "total_tokens"), intVal(o, "totalTokens"));
    if (total >= 1) {
        return Tokens{total, 0};
    }
    return std::nullopt;
}

// Characters of a line, counting UTF-8 sequences once and leaving out a closing carriage return.
std::size_t characters(std::string_view piece) {
    if (!piece.empty() && piece.back() == '\r') {
        piece.remove_suffix(1);
    }
    // UTF-8 continuation bytes look like 10xxxxxx and are passed over, so the two bytes C3 A9 of
    // "é" count as one.
    return std::size_t(std::count_if(piece.begin(), piece.end(),
                                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Visits every JSON object of the file: the elements of a ".json" file that is an array of objects, else the
// object lines of at least 9 characters. False when the file cannot be read or is not UTF-8 text: what was
// visited then does not count.
template <class Visit>
bool scanJSONL(const LogFile& file, simdjson::dom::parser& parser, Visit visit) {
    const std::optional<OpenedFile> opened = openRegularFile(file.qpath());
    if (!opened) {
        return false;
    }
    if (LogFiles::hasExtension(std::string_view(file.path), "json") && opened->size <= kMaxArrayFileBytes) {
        // (One that grew past the size since is read as lines.)
        if (const std::optional<QByteArray> bytes = readRegularFile(file.qpath(), kMaxArrayFileBytes)) {
            if (!simdjson::validate_utf8(bytes->constData(), std::size_t(bytes->size()))) {
                return false;
            }
            simdjson::dom::array items;
            // The elements are all checked before the first visit. An array with one non-object in
            // it falls through to the line reader, and visiting as we go would count its objects
            // there a second time.
            if (parser.parse(bytes->constData(), std::size_t(bytes->size())).get_array().get(items) ==
                    simdjson::SUCCESS &&
                std::all_of(items.begin(), items.end(), [](element e) { return e.is_object(); })) {
                for (element e : items) {
                    visit(object(e.get_object().value_unsafe()));
                }
                return true;
            }
        }
    }
    static_assert(LineScanner::kPadding >= simdjson::SIMDJSON_PADDING);
    // The callback returns nothing with which to stop the scan, so this flag makes it ignore the
    // remaining lines after the first bad one.
    bool utf8 = true;
    LineScanner lines({});  // every line: the whole file has to be UTF-8 text
    const bool read = lines.scan(opened->fd.get(), 0, LineScanner::kToEnd, [&](std::string_view line) {
        // Checked ahead of the length test, so that a line too short to be parsed can still
        // disqualify the file.
        if (!utf8 || !simdjson::validate_utf8(line.data(), line.size())) {
            utf8 = false;
            return;
        }
        if (line.empty() || characters(line) < 9) {
            return;
        }
        object o;
        // The scanner's padding lets the parser read the line where it lies.
        if (parser.parse(line.data(), line.size(), /*realloc_if_needed=*/false).get_object().get(o) ==
            simdjson::SUCCESS) {
            visit(o);
        }
    });
    return read && utf8;
}

std::vector<LogFile> recentJSONL(const QString& folder, qint64 cutoffMs) {
    std::vector<LogFile> files;
    LogFiles::walk(
        folder,
        [](std::string_view name) {
            return LogFiles::hasExtension(name, "jsonl") || LogFiles::hasExtension(name, "json");
        },
        [&](const LogFile& f) {
            if (f.mtimeMs >= cutoffMs) {
                files.push_back(f);
            }
            return true;
        });
    // Sorting has to come before the cut to kMaxFiles, so that the oldest files are the ones
    // dropped. Files with equal times keep the order of the walk.
    std::stable_sort(files.begin(), files.end(),
                     [](const LogFile& a, const LogFile& b) { return a.mtimeMs > b.mtimeMs; });
    if (files.size() > std::size_t(kMaxFiles)) {
        files.resize(std::size_t(kMaxFiles));
    }
    return files;
}

}  // namespace

TokenEvents events(const QString& under, const QString& home, double sinceHours, const QString& modelHint) {
    const QString folder = home + QLatin1Char('/') + under;
    if (!QFileInfo::exists(folder)) {
        return {};
    }
    const qint64 cutoffMs = Clock::shared().nowMs() - std::llround(sinceHours * 3600.0 * 1000.0);
    const PriceRates price = Pricing::rates(modelHint.toLower());

    TokenEvents out;
    // Reused for all files to save its buffers. Each parse invalidates the objects of the one
    // before, so a visitor must copy what it needs, as the sums below do.
    simdjson::dom::parser parser;
    for (const LogFile& file : recentJSONL(folder, cutoffMs)) {
        qint64 billable = 0;
        qint64 cacheRead = 0;
        const bool whole = scanJSONL(file, parser, [&](const object& o) {
            if (const auto tokens = extractTokens(o)) {
                billable = add(billable, tokens->first);
                cacheRead = add(cacheRead, tokens->second);
            }
        });
        // The sums may already hold part of a file that failed later on. Cache reads alone make no
        // event either.
        if (!whole || billable < 1) {
            continue;
        }
        TokenEvent e;
        e.ts = QDateTime::fromMSecsSinceEpoch(file.mtimeMs, Qt::UTC);
        e.billable = billable;
        e.cacheRead = cacheRead;
        // Rates are per million tokens: 3,000,000 billable at rates 2 and 10 cost 1.5 * 2 + 1.5 *
        // 10 = 18. The halving is in whole tokens, so an odd one goes unpriced, and cache reads
        // add nothing to the cost.
        const qint64 half = billable / 2;
        e.cost = double(half) / 1'000'000 * price.input + double(half) / 1'000'000 * price.output;
        e.burnable = false;
        out.append(e);
    }
    return out;
}

}  // namespace orvik::GenericUsageReader
