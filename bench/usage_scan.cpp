// The usage scan of a realistic home folder, as the agent scanner runs it at every usage capture: the Claude
// Code and Codex session logs of the last 7 days (about 2 GB in a few hundred files, long lines with tool
// outputs, compact JSON as the agents write it) plus years of older logs that the walk passes over. Measures
//   - the full scan (what a one-off scan and the first capture of a run cost): median wall and CPU time, CPU
//     seconds per GB, throughput;
//   - the rescan through the usage cache that the captures keep, with nothing changed and after 1 MB of new
//     lines (half to the newest Claude Code session, half to the newest Codex one), as a share of the full
//     scan (goals: under 2 % and under 5 %);
//   - the peak memory of the scans and the speed of the needle filter alone on one core.
// Every rescan's result is checked against a full scan of the same files.
//
//   bench_usage_scan [--mb 2048] [--sessions 430] [--runs 5] [--home DIR] [--generate-only] [--full-only]
//
// --sessions sets how many recent session files share the bytes: the default gives files of about 1 MB at
// 430 MB; 120 sessions over 525 MB give the fewer, larger files of a heavy single-project user.
// --generate-only makes the tree (in DIR) and measures nothing (bench/idle_footprint uses it). --full-only
// times the full scan and nothing else, for a profiler (perf, callgrind) to see the scan alone. --home DIR
// scans the tree in DIR, generating it there first when DIR holds none (DIR is kept; the appended lines are
// cut off again at the end); without it a tree is generated in a temporary folder and removed afterwards. The
// page cache is warm (the files were just written or scanned once before timing).
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "CpuTime.h"
#include "monitor/AccountReader.h"
#include "monitor/CodexUsageReader.h"
#include "monitor/LogFiles.h"
#include "monitor/ParallelScan.h"
#include "monitor/SourceRegistry.h"
#include "monitor/SourceUsageDispatch.h"
#include "monitor/UsageCache.h"
#include "platform/Clock.h"
#include "platform/LineScanner.h"
#include "platform/NeedleFinder.h"

using namespace orvik;

namespace {

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long peakRssKb() {
    QFile status("/proc/self/status");
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                return line.mid(6).trimmed().split(' ').first().toLong();
            }
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Linux resets the peak resident size when "5" is written to clear_refs.
void resetPeakRss() {
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly)) {
        refs.write("5");
    }
}

// --- synthetic logs
// ------------------------------------------------------------------------------------------

class Generator {
public:
    explicit Generator(std::uint64_t seed) : rng_(seed) { buildPool(); }

    std::uint64_t next() { return rng_(); }
    double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
    std::size_t between(std::size_t lo, std::size_t hi) {
        return lo + std::size_t(next() % std::uint64_t(hi - lo + 1));
    }
    // Sizes with a long tail: most outputs are small, a few are huge.
    std::size_t outputSize() {
        const double r = uniform();
        if (r < 0.75)
            return between(100, 4'000);
        if (r < 0.95)
            return between(4'000, 30'000);
        return between(30'000, 250'000);  // the tools cut longer outputs
    }

    std::string hex(std::size_t n) {
        static const char digits[] = "0123456789abcdef";
        std::string s(n, '0');
        for (char& c : s)
            c = digits[next() & 15];
        return s;
    }
    std::string uuid() { return hex(8) + "-" + hex(4) + "-" + hex(4) + "-" + hex(4) + "-" + hex(12); }

    // Whole lines of JSON-escaped source text and command output, about `bytes` long (at least one line), so
    // no escape sequence is ever split.
    void appendText(std::string& out, std::size_t bytes) {
        std::size_t first = std::size_t(next() % (breaks_.size() - 1));
        while (true) {
            const std::size_t from = breaks_[first];
            // The last line end within reach, but at least one line.
            auto it =
                std::upper_bound(breaks_.begin() + std::ptrdiff_t(first) + 1, breaks_.end(), from + bytes);
            if (it == breaks_.begin() + std::ptrdiff_t(first) + 1) {
                ++it;
            }
            const std::size_t to = *(it - 1);
            out.append(pool_, from, to - from);
            if (to - from >= bytes) {
                return;
            }
            bytes -= to - from;
            first = 0;
        }
    }

    std::string base64(std::size_t n) {
        static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string s(n, 'A');
        for (char& c : s)
            c = digits[next() & 63];
        return s;
    }

private:
    void buildPool() {
        static const char* words[] = {
            "const",   "auto",  "return", "if",      "for",   "while",  "struct", "class",
            "void",    "int",   "std::",  "QString", "value", "result", "config", "options",
            "request", "usage", "tokens", "error",   "self",  "def",    "import", "from",
            "let",     "fn",    "match",  "Some",    "None",  "await",  "async",  "pub",
            "impl",    "files", "path",   "index",   "count", "buffer", "line",   "parse",
        };
        static const char* shapes[] = {
            "    %s %s = %s(%s);",
            "%s (%s) {",
            "  }",
            "// %s the %s before %s",
            "def %s(%s, %s):",
            "error: %s: no such %s",
            "usage: %s [--%s] <%s>",
            "    \"%s\": \"%s\",",
            "\t%s += %s;",
            "",
            "src/%s/%s.rs:%s: warning: unused %s",
            "{\"usage\": {\"%s\": 12, \"%s\": 7}}",
        };
        breaks_.push_back(0);
        char line[512];
        while (pool_.size() < (4u << 20)) {
            auto w = [&] { return words[next() % (sizeof words / sizeof *words)]; };
            std::snprintf(line, sizeof line, shapes[next() % (sizeof shapes / sizeof *shapes)], w(), w(), w(),
                          w());
            // JSON escaping as the agents write it: quotes, backslashes, tabs and the newline between lines.
            for (const char* p = line; *p; ++p) {
                switch (*p) {
                    case '"':
                        pool_ += "\\\"";
                        break;
                    case '\\':
                        pool_ += "\\\\";
                        break;
                    case '\t':
                        pool_ += "\\t";
                        break;
                    default:
                        pool_ += *p;
                }
            }
            pool_ += "\\n";
            breaks_.push_back(pool_.size());
        }
    }

    std::mt19937_64 rng_;
    std::string pool_;
    std::vector<std::size_t> breaks_;
};

QString isoMs(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

void setMtime(const std::string& path, qint64 ms) {
    timeval times[2];
    times[0].tv_sec = time_t(ms / 1000);
    times[0].tv_usec = 0;
    times[1] = times[0];
    utimes(path.c_str(), times);
}

class Writer {
public:
    explicit Writer(const std::string& path, bool append = false)
        : file_(std::fopen(path.c_str(), append ? "ab" : "wb")) {
        if (file_ == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        std::setvbuf(file_, nullptr, _IOFBF, 4 << 20);
    }
    ~Writer() { std::fclose(file_); }
    void line(const std::string& s) {
        std::fwrite(s.data(), 1, s.size(), file_);
        std::fputc('\n', file_);
        written_ += s.size() + 1;
    }
    std::size_t written() const { return written_; }

private:
    std::FILE* file_;
    std::size_t written_ = 0;
};

// A Claude Code session: prompts, assistant turns with tool calls and usage, tool results (echoed twice, in
// the message and in toolUseResult, as Claude Code does), now and then a summary line.
qint64 writeClaudeSession(Generator& g, const std::string& path, std::size_t target, qint64 startMs,
                          bool append = false) {
    Writer w(path, append);
    const std::string session = g.uuid();
    const std::string head =
        R"("isSidechain":false,"userType":"external","cwd":"/home/dev/work/project","sessionId":")" +
        session + R"(","version":"2.0.14","gitBranch":"main",)";
    qint64 t = startMs;
    std::string parent = g.uuid();
    std::string s;
    auto stamp = [&] {
        t += qint64(g.between(500, 40'000));
        return isoMs(t).toStdString();
    };
    auto usage = [&] {
        char buf[320];
        std::snprintf(
            buf, sizeof buf,
            R"("usage":{"input_tokens":%zu,"cache_creation_input_tokens":%zu,"cache_read_input_tokens":%zu,)"
            R"("cache_creation":{"ephemeral_5m_input_tokens":%zu,"ephemeral_1h_input_tokens":0},)"
            R"("output_tokens":%zu,"service_tier":"standard"})",
            g.between(1, 40), g.between(0, 8'000), g.between(10'000, 150'000), g.between(0, 8'000),
            g.between(5, 2'000));
        return std::string(buf);
    };
    while (w.written() < target) {
        std::string uuid = g.uuid();
        s = R"({"parentUuid":")" + parent + "\"," + head +
            R"("type":"user","message":{"role":"user","content":")";
        g.appendText(s, g.between(40, 1'500));
        s += R"("},"uuid":")" + uuid + R"(","timestamp":")" + stamp() + "\"}";
        w.line(s);
        parent = uuid;
        for (std::size_t round = g.between(1, 12); round > 0 && w.written() < target; --round) {
            const std::string tool = "toolu_01" + g.hex(22);
            uuid = g.uuid();
            s = R"({"parentUuid":")" + parent + "\"," + head + R"("message":{"id":"msg_01)" + g.hex(22) +
                R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5-20250929","content":[)";
            if (g.uniform() < 0.3) {
                s += R"({"type":"text","text":")";
                g.appendText(s, g.between(50, 1'200));
                s += "\"},";
            }
            if (g.uniform() < 0.15) {  // Write and Edit calls carry whole files
                s +=
                    R"({"type":"tool_use","id":")" + tool +
                    R"(","name":"Write","input":{"file_path":"/home/dev/work/project/src/main.rs","content":")";
                g.appendText(s, g.between(500, 60'000));
            } else {
                s +=
                    R"({"type":"tool_use","id":")" + tool +
                    R"(","name":"Bash","input":{"command":"cargo test --workspace 2>&1 | tail -50","description":")";
                g.appendText(s, g.between(20, 120));
            }
            s += R"("}}],"stop_reason":null,"stop_sequence":null,)" + usage() + R"(},"requestId":"req_011)" +
                 g.hex(20) + R"(","type":"assistant","uuid":")" + uuid + R"(","timestamp":")" + stamp() +
                 "\"}";
            w.line(s);
            parent = uuid;

            uuid = g.uuid();
            const std::size_t outSize = g.outputSize();
            s = R"({"parentUuid":")" + parent + "\"," + head +
                R"("type":"user","message":{"role":"user","content":[{"tool_use_id":")" + tool +
                R"(","type":"tool_result","content":")";
            const std::size_t at = s.size();
            g.appendText(s, outSize);
            const std::string output = s.substr(at);
            s += R"(","is_error":false}]},"uuid":")" + uuid + R"(","timestamp":")" + stamp() +
                 R"(","toolUseResult":{"stdout":")" + output +
                 R"(","stderr":"","interrupted":false,"isImage":false}})";
            w.line(s);
            parent = uuid;
        }
        uuid = g.uuid();
        s = R"({"parentUuid":")" + parent + "\"," + head + R"("message":{"id":"msg_01)" + g.hex(22) +
            R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5-20250929","content":[{"type":"text","text":")";
        g.appendText(s, g.between(100, 3'000));
        s += R"("}],"stop_reason":"end_turn","stop_sequence":null,)" + usage() + R"(},"requestId":"req_011)" +
             g.hex(20) + R"(","type":"assistant","uuid":")" + uuid + R"(","timestamp":")" + stamp() + "\"}";
        w.line(s);
        parent = uuid;
        if (g.uniform() < 0.05) {
            w.line(R"({"type":"summary","summary":"Fix the failing workspace tests","leafUuid":")" + parent +
                   "\"}");
        }
    }
    return t;
}

// A Codex rollout: session meta, turn context, messages, reasoning with encrypted content, shell calls with
// their outputs (a JSON text inside a string) and a token_count event after every model call.
qint64 writeCodexSession(Generator& g, const std::string& path, std::size_t target, qint64 startMs,
                         bool append = false) {
    Writer w(path, append);
    qint64 t = startMs;
    auto stamp = [&] {
        t += qint64(g.between(300, 30'000));
        return isoMs(t).toStdString();
    };
    if (!append) {
        w.line(
            R"({"timestamp":")" + stamp() + R"(","type":"session_meta","payload":{"id":")" + g.uuid() +
            R"(","timestamp":")" + isoMs(t).toStdString() +
            R"(","cwd":"/home/dev/work/service","originator":"codex_cli_rs","cli_version":"0.46.0","instructions":null,)"
            R"("git":{"commit_hash":")" +
            g.hex(40) + R"(","branch":"main"}}})");
    }
    std::uint64_t total = 0;
    std::uint64_t cached = 0;
    std::string s;
    while (w.written() < target) {
        s = R"({"timestamp":")" + stamp() +
            R"(","type":"turn_context","payload":{"cwd":"/home/dev/work/service","approval_policy":"on-request",)"
            R"("sandbox_policy":{"mode":"workspace-write"},"model":"gpt-5-codex","effort":"medium","summary":"auto"}})";
        w.line(s);
        s = R"({"timestamp":")" + stamp() +
            R"(","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")";
        g.appendText(s, g.between(40, 2'000));
        s += "\"}]}}";
        w.line(s);
        for (std::size_t round = g.between(1, 15); round > 0 && w.written() < target; --round) {
            w.line(
                R"({"timestamp":")" + stamp() +
                R"(","type":"response_item","payload":{"type":"reasoning","summary":[],"content":null,"encrypted_content":"gAAAAA)" +
                g.base64(g.between(1'000, 8'000)) + "\"}}");
            const std::string call = "call_" + g.base64(24);
            w.line(
                R"({"timestamp":")" + stamp() +
                R"(","type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\"rg -n token src\"],\"workdir\":\"/home/dev/work/service\"}","call_id":")" +
                call + "\"}}");
            total += g.between(5'000, 40'000);
            cached += g.between(3'000, 30'000);
            cached = std::min(cached, total);
            char buf[700];
            std::snprintf(
                buf, sizeof buf,
                R"({"timestamp":"%s","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)"
                R"({"input_tokens":%llu,"cached_input_tokens":%llu,"output_tokens":%llu,"reasoning_output_tokens":%llu,)"
                R"("total_tokens":%llu},"last_token_usage":{"input_tokens":9000,"cached_input_tokens":7000,)"
                R"("output_tokens":300,"reasoning_output_tokens":128,"total_tokens":9300},"model_context_window":272000},)"
                R"("rate_limits":{"primary":{"used_percent":%.1f,"window_minutes":300,"resets_in_seconds":9000},)"
                R"("secondary":{"used_percent":%.1f,"window_minutes":10080,"resets_in_seconds":400000}}}})",
                stamp().c_str(), (unsigned long long)(total * 9 / 10), (unsigned long long)cached,
                (unsigned long long)(total / 10), (unsigned long long)(total / 30), (unsigned long long)total,
                g.uniform() * 100, g.uniform() * 100);
            w.line(buf);
            // The output is a JSON text inside a JSON string, so it is escaped twice.
            s = R"({"timestamp":")" + stamp() +
                R"(","type":"response_item","payload":{"type":"function_call_output","call_id":")" + call +
                R"(","output":"{\"output\":\")";
            std::string inner;
            g.appendText(inner, g.outputSize());
            for (const char c : inner) {
                if (c == '\\' || c == '"')
                    s += '\\';
                s += c;
            }
            s += R"(\",\"metadata\":{\"exit_code\":0,\"duration_seconds\":0.4}}"}})";
            w.line(s);
        }
        s = R"({"timestamp":")" + stamp() +
            R"(","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")";
        g.appendText(s, g.between(100, 3'000));
        s += "\"}]}}";
        w.line(s);
    }
    return t;
}

struct Tree {
    qint64 recentBytes = 0;
    int recentFiles = 0;
    int oldFiles = 0;
};

// `sessions` recent session files (a quarter of them Codex's) share `totalMb`; fewer sessions make larger
// files.
Tree generate(const QString& home, qint64 totalMb, int sessions) {
    Generator g(20260105);
    Tree tree;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const std::string root = QFile::encodeName(home).toStdString();
    // A few hundred sessions of very different sizes, three quarters of the bytes in Claude Code's logs.
    const int claudeFiles = std::max(1, sessions * 320 / 430);
    const int codexFiles = std::max(1, sessions - claudeFiles);
    std::vector<double> weights(std::size_t(claudeFiles + codexFiles));
    std::lognormal_distribution<double> spread(0.0, 1.4);
    std::mt19937_64 wr(7);
    double claudeWeight = 0;
    double codexWeight = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        weights[i] = spread(wr);
        (int(i) < claudeFiles ? claudeWeight : codexWeight) += weights[i];
    }
    // Each file gets its share of what is still to be written, so overshoot at the ends of files evens out.
    double weightLeft[2] = {claudeWeight, codexWeight};
    double bytesLeft[2] = {0.75 * double(totalMb) * 1024 * 1024, 0.25 * double(totalMb) * 1024 * 1024};
    for (int i = 0; i < claudeFiles + codexFiles; ++i) {
        const bool claude = i < claudeFiles;
        const int k = claude ? 0 : 1;
        const double weight = weights[std::size_t(i)];
        const auto target = std::size_t(std::max(20'000.0, weight / weightLeft[k] * bytesLeft[k]));
        weightLeft[k] -= weight;
        const qint64 startMs = nowMs - qint64(g.between(60, 7 * 24 * 3600 - 7200)) * 1000;
        std::string dir;
        std::string path;
        if (claude) {
            dir = root + "/.claude/projects/-home-dev-work-project" + std::to_string(i % 23);
            path = dir + "/" + g.uuid() + ".jsonl";
        } else {
            const QDate day = QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC).date();
            dir = root + "/.codex/sessions/" + day.toString("yyyy/MM/dd").toStdString();
            path = dir + "/rollout-" + g.uuid() + ".jsonl";
        }
        QDir().mkpath(QString::fromStdString(dir));
        qint64 endMs = claude ? writeClaudeSession(g, path, target, startMs)
                              : writeCodexSession(g, path, target, startMs);
        endMs = std::min(endMs, nowMs - 1000);
        setMtime(path, endMs);
        struct stat st {};
        stat(path.c_str(), &st);
        tree.recentBytes += st.st_size;
        bytesLeft[k] -= double(st.st_size);
        ++tree.recentFiles;
    }
    // Years of older sessions: walked over, never read.
    for (int i = 0; i < 2500; ++i) {
        const bool claude = i % 4 != 0;
        const std::string dir = claude ? root + "/.claude/projects/-home-dev-old" + std::to_string(i % 60)
                                       : root + "/.codex/sessions/2024/0" + std::to_string(1 + i % 9) + "/1" +
                                             std::to_string(i % 10);
        QDir().mkpath(QString::fromStdString(dir));
        const std::string path = dir + "/" + g.uuid() + ".jsonl";
        {
            Writer w(path);
            w.line(R"({"type":"summary","summary":"old session"})");
        }
        setMtime(path, nowMs - qint64(g.between(8, 900)) * 24 * 3600 * 1000);
        ++tree.oldFiles;
    }
    return tree;
}

// "Now" held still while the scans run, so that every scan sees the same 7-day and 5-hour windows: with a
// moving clock an event crossing a window's edge between two scans made their results differ.
class StillClock final : public Clock {
public:
    explicit StillClock(QDateTime at) : at_(std::move(at)) { Clock::setShared(this); }
    ~StillClock() override { Clock::setShared(nullptr); }
    QDateTime now() const override { return at_; }
    std::unique_ptr<TimerHandle> start(std::chrono::milliseconds interval, bool repeat, QObject* context,
                                       Callback callback) override {
        return system_.start(interval, repeat, context, std::move(callback));
    }

private:
    QDateTime at_;
    SystemClock system_;
};

// --- measurements
// --------------------------------------------------------------------------------------------

struct ScanResult {
    qint64 events = 0;
    qint64 weekTokens = 0;
    qint64 windowTokens = 0;
    double cost = 0;
    double codexPrimaryPct = -1;

    bool operator==(const ScanResult&) const = default;
};

// What the agent scanner does per capture, without the command-line quota probes: Codex's rate-limit reading,
// each agent's events and its account.
ScanResult scan(const QString& home, UsageCache* cache) {
    ScanResult r;
    if (const auto limit = CodexUsageReader::latest(home, cache)) {
        r.codexPrimaryPct = limit->primaryPct;
    }
    const qint64 windowStart = Clock::shared().nowMs() - 18'000'000;
    for (const SourceAdapter& agent : SourceRegistry::detected(home)) {
        const TokenEvents events = SourceUsageDispatch::events(agent, home, 168, cache);
        r.events += events.size();
        for (const TokenEvent& e : events) {
            r.weekTokens += e.billable;
            if (e.ts.toMSecsSinceEpoch() >= windowStart) {
                r.windowTokens += e.billable;
                r.cost += e.cost;
            }
        }
        (void)(agent.id == QLatin1String("claude") ? AccountReader::claude(home)
                                                   : AccountReader::codex(home));
    }
    return r;
}

int scanThreads() {
    return std::min(QThread::idealThreadCount(), ParallelScan::kMaxThreads);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The needle filter alone on one core: find every line holding the agent's needle in logs already in memory
// (up to 384 MB of each agent's logs).
void needleOnly(const QString& home) {
    const std::size_t limit = std::size_t(384) << 20;
    double seconds = 0;
    std::size_t bytes = 0;
    std::size_t lines = 0;
    for (const auto& [folder, needle] :
         {std::pair{"/.claude/projects", "\"usage\""}, std::pair{"/.codex/sessions", "token_count"}}) {
        std::string text;
        const qint64 weekAgo = Clock::shared().nowMs() - 168 * 3600'000LL;
        for (const LogFile& f : LogFiles::recentJsonl(home + folder, weekAgo, 400)) {
            QFile file(f.qpath());
            if (text.size() < limit && file.open(QIODevice::ReadOnly)) {
                text += file.readAll().toStdString();
            }
        }
        const NeedleFinder finder(needle);
        std::vector<double> times;
        std::size_t found = 0;
        for (int run = 0; run < 5; ++run) {
            found = 0;
            const double start = wallSeconds();
            const char* p = text.data();
            const char* end = p + text.size();
            while (const char* hit = finder.find(p, end)) {
                const auto* nl = static_cast<const char*>(std::memchr(hit, '\n', std::size_t(end - hit)));
                ++found;
                p = nl ? nl + 1 : end;
            }
            times.push_back(wallSeconds() - start);
        }
        seconds += median(times);
        bytes += text.size();
        lines += found;
    }
    if (bytes > 0) {
        std::printf(
            "needle filter, one core, in memory: %.1f GB/s (%.0f MB, %zu matching lines, median of 5)\n",
            double(bytes) / seconds / 1e9, double(bytes) / 1e6, lines);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 mb = 2048;
    int sessions = 430;
    int runs = 5;
    QString home;
    bool generateOnly = false;
    bool fullOnly = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); i += 2) {
        if (args[i] == "--generate-only" || args[i] == "--full-only") {
            (args[i] == "--generate-only" ? generateOnly : fullOnly) = true;
            --i;
        } else if (i + 1 >= args.size()) {
            break;
        } else if (args[i] == "--mb")
            mb = args[i + 1].toLongLong();
        else if (args[i] == "--sessions")
            sessions = std::max(2, args[i + 1].toInt());
        else if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--home")
            home = args[i + 1];
    }

    QTemporaryDir temp;
    if (home.isEmpty()) {
        home = temp.path();
    }
    if (!QFileInfo::exists(home + "/.claude/projects") && !QFileInfo::exists(home + "/.codex/sessions")) {
        const double start = wallSeconds();
        const Tree tree = generate(home, mb, sessions);
        std::printf("generated %.2f GB in %d recent files (+%d older ones) in %.1f s under %s\n",
                    double(tree.recentBytes) / 1e9, tree.recentFiles, tree.oldFiles, wallSeconds() - start,
                    qPrintable(home));
    }
    if (generateOnly) {
        return 0;
    }
    const StillClock still(QDateTime::currentDateTimeUtc());
    qint64 bytes = 0;
    for (const char* folder : {"/.claude/projects", "/.codex/sessions"}) {
        for (const LogFile& f :
             LogFiles::recentJsonl(home + folder, Clock::shared().nowMs() - 168 * 3600'000LL, 400)) {
            bytes += f.size;
        }
    }

    const ScanResult warm = scan(home, nullptr);  // fills the page cache when the tree was made earlier
    resetPeakRss();
    const long rssBefore = peakRssKb();

    // CPU and wall seconds of `run`, repeated `runs` times with `before` (untimed) ahead of each; medians.
    struct Timing {
        double wall = 0;
        double cpu = 0;
    };
    auto timed = [&](const char* what, const std::function<void()>& before,
                     const std::function<ScanResult()>& run) {
        std::vector<double> walls;
        std::vector<double> cpus;
        for (int i = 0; i < runs; ++i) {
            before();
            const double w0 = wallSeconds();
            const double c0 = cpuSeconds();
            const ScanResult r = run();
            walls.push_back(wallSeconds() - w0);
            cpus.push_back(cpuSeconds() - c0);
            const ScanResult full = scan(home, nullptr);
            if (!(r == full)) {
                std::fprintf(stderr, "%s: the result differs from a full scan of the same files\n", what);
                std::exit(1);
            }
        }
        return Timing{median(walls), median(cpus)};
    };

    const Timing full = timed(
        "full scan", [] {}, [&] { return scan(home, nullptr); });
    const double gb = double(bytes) / 1e9;
    if (fullOnly) {
        std::printf(
            "full scan of %.2f GB, %d threads, median of %d: wall %.3f s; cpu %.3f s = %.3f CPU-s per GB\n",
            gb, scanThreads(), runs, full.wall, full.cpu, full.cpu / gb);
        return 0;
    }
    const Timing first = timed(
        "first scan with a cache", [] {},
        [&] {
            UsageCache fresh;
            return scan(home, &fresh);
        });
    UsageCache cache;
    (void)scan(home, &cache);
    const Timing unchanged = timed(
        "rescan, nothing changed", [] {}, [&] { return scan(home, &cache); });

    // 1 MB of new lines, half to each agent's newest session, as a working agent writes them.
    std::vector<LogFile> newest;
    for (const char* folder : {"/.claude/projects", "/.codex/sessions"}) {
        std::vector<LogFile> files =
            LogFiles::recentJsonl(home + folder, Clock::shared().nowMs() - 168 * 3600'000LL, 400);
        if (!files.empty()) {
            newest.push_back(
                *std::max_element(files.begin(), files.end(),
                                  [](const LogFile& a, const LogFile& b) { return a.mtimeMs < b.mtimeMs; }));
        }
    }
    Generator more(42);
    const Timing appended = timed(
        "rescan after 1 MB appended",
        [&] {
            for (const LogFile& f : newest) {
                const qint64 startMs = QDateTime::currentMSecsSinceEpoch() - 120'000;
                const std::size_t half = std::size_t(512) << 10;
                if (f.path.find("/.claude/") != std::string::npos) {
                    writeClaudeSession(more, f.path, half, startMs, true);
                } else {
                    writeCodexSession(more, f.path, half, startMs, true);
                }
            }
        },
        [&] { return scan(home, &cache); });
    for (const LogFile& f : newest) {
        if (::truncate(f.path.c_str(), off_t(f.size)) != 0) {
            std::fprintf(stderr, "cannot cut %s back to its size\n", f.path.c_str());
        }
        setMtime(f.path, f.mtimeMs);
    }

    std::printf(
        "scanned %.2f GB (files modified in the last 168 h), %d threads, warm page cache, median of %d\n", gb,
        scanThreads(), runs);
    std::printf("full scan:                  wall %.3f s = %.2f GB/s; cpu %.3f s = %.3f CPU-s per GB\n",
                full.wall, gb / full.wall, full.cpu, full.cpu / gb);
    std::printf("first scan with a cache:    wall %.3f s; cpu %.3f s = %.3f CPU-s per GB\n", first.wall,
                first.cpu, first.cpu / gb);
    std::printf(
        "rescan, nothing changed:    wall %.4f s; cpu %.4f s = %.2f %% of a full scan (goal under 2 %%)\n",
        unchanged.wall, unchanged.cpu, 100 * unchanged.cpu / full.cpu);
    std::printf(
        "rescan after 1 MB appended: wall %.4f s; cpu %.4f s = %.2f %% of a full scan (goal under 5 %%)\n",
        appended.wall, appended.cpu, 100 * appended.cpu / full.cpu);
    std::printf("events %lld, 7-day tokens %lld, 5-hour tokens %lld, 5-hour cost $%.2f\n",
                (long long)warm.events, (long long)warm.weekTokens, (long long)warm.windowTokens, warm.cost);
    std::printf("peak resident memory during the timed scans: %.1f MB (before: %.1f MB)\n",
                peakRssKb() / 1024.0, rssBefore / 1024.0);
    needleOnly(home);
    return 0;
}
