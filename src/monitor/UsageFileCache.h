#pragma once

#include <simdjson.h>

#include <fcntl.h>
#include <unistd.h>
#include <QtGlobal>
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "monitor/LogFiles.h"
#include "monitor/ParallelScan.h"
#include "platform/LineScanner.h"

namespace orvik {

namespace UsageFileCacheIo {

// How many bytes before the end of the complete lines an entry remembers: a file that was cut and written
// anew to a greater size between two scans no longer shows them there.
constexpr qint64 kBoundaryBytes = 32;

// Up to kBoundaryBytes bytes of the file just before `offset`; empty when they cannot be read.
std::string bytesBefore(const std::string& path, qint64 offset);

struct IdentityHash {
    std::size_t operator()(const FileIdentity& id) const noexcept {
        return std::hash<quint64>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

}  // namespace UsageFileCacheIo

// What one usage reader derived from each of its log files, kept between scans so that a rescan reads only
// what changed. A file met again with the same identity (device, inode), size and change times is not read at
// all; one that grew is read from the end of its last complete line on (an unfinished last line is read again
// every time until its newline comes); one that shrank, was rewritten or replaced is read again whole.
//
// `State` is what a reader takes from a stretch of lines: `append(State&&)` adds a later stretch (the result
// must be as if both had been read in one go) and `prune(cutoffMs)` drops what lies before the window. An
// entry read with one cutoff serves every later (greater or equal) cutoff.
//
// A reader that keeps only the last of what a file reports gives its State `complete()`: true once nothing
// earlier in the file can change it. Such a file, when it has to be read whole, is read from its end
// backwards (LineScanner::scanBackwards) until what was found is complete, so a long session costs its last
// few hundred kilobytes; what is appended later is read forwards as for any reader.
//
// Scans of one cache take turns (a second waits for the first and then finds its work done). Memory: one
// entry per file of the latest scan; the others are dropped.
template <class State>
concept CompleteFromTheEnd = requires(const State& s) {
    { s.complete() } -> std::convertible_to<bool>;
};

template <class State>
class UsageFileCache {
public:
    // `nothing` serves a one-off scan: entries are not kept and nothing is prepared for a rescan.
    enum class Keep { entries, nothing };

    explicit UsageFileCache(Keep keep = Keep::entries) : keep_(keep) {}
    UsageFileCache(const UsageFileCache&) = delete;
    UsageFileCache& operator=(const UsageFileCache&) = delete;

    using ParseLine = std::function<void(std::string_view line, simdjson::dom::parser& parser, State& into)>;
    using PerFile = std::function<void(const LogFile& file, const State& committed, const State& tail)>;

    // Reads what changed in `files` on all cores, handing each line that holds `needle` to `parseLine`, then
    // calls `perFile` for every file in order with what its complete lines gave (`committed`) and what its
    // unfinished last line gave (`tail`, usually nothing). With `keepOthers` false, the entries of files not
    // in `files` are dropped.
    void scan(const std::vector<LogFile>& files, std::string_view needle, qint64 cutoffMs,
              const ParseLine& parseLine, const PerFile& perFile, bool keepOthers = false);

    // Drops the entries of every file but these.
    void retainOnly(const std::vector<LogFile>& files);

    std::size_t entryCount() const {
        std::lock_guard guard(mutex_);
        return entries_.size();
    }
    // Bytes of log read by the latest scan.
    qint64 lastBytesRead() const {
        std::lock_guard guard(mutex_);
        return lastBytesRead_;
    }

private:
    using Identity = FileIdentity;

    struct Entry {
        qint64 size = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        qint64 offset = 0;    // just past the last complete line read
        qint64 cutoffMs = 0;  // what lies before it was not kept
        std::string boundary;
        State committed;  // from the lines before `offset`
        State tail;       // from the unfinished line after it
        quint64 generation = 0;
    };

    enum class Plan { reuse, append, whole, wholeUnkept };

    struct PartResult {
        State committed;
        State tail;
        qint64 completeEnd = -1;
        qint64 bytes = 0;
        bool ok = false;
    };

    static Identity identityOf(const LogFile& file) { return {file.device, file.inode}; }

    // Reads the file `fd` of `size` bytes backwards until what was found is complete; false when a read
    // failed (`out` then holds nothing to keep).
    template <class Worker>
    static bool readFromTheEnd(Worker& w, int fd, qint64 size, const ParseLine& parseLine, PartResult& out);

    Plan plan(const LogFile& file, const Entry& entry, bool inserted, qint64 cutoffMs) const;

    Keep keep_;
    mutable std::mutex mutex_;
    std::unordered_map<Identity, Entry, UsageFileCacheIo::IdentityHash> entries_;
    quint64 generation_ = 0;
    qint64 lastBytesRead_ = 0;
};

template <class State>
typename UsageFileCache<State>::Plan UsageFileCache<State>::plan(const LogFile& file, const Entry& entry,
                                                                 bool inserted, qint64 cutoffMs) const {
    if (inserted) {
        return Plan::whole;
    }
    if (entry.generation == generation_) {
        return Plan::wholeUnkept;  // the same file met twice in one walk (a hard link): read, not kept twice
    }
    if (entry.cutoffMs > cutoffMs) {
        return Plan::whole;  // a wider window than the entry kept
    }
    if (file.size == entry.size && file.mtimeNs == entry.mtimeNs && file.ctimeNs == entry.ctimeNs) {
        return Plan::reuse;
    }
    if (file.size > entry.size && entry.offset <= file.size &&
        (entry.offset == 0 || UsageFileCacheIo::bytesBefore(file.path, entry.offset) == entry.boundary)) {
        return Plan::append;
    }
    return Plan::whole;
}

template <class State>
void UsageFileCache<State>::scan(const std::vector<LogFile>& files, std::string_view needle, qint64 cutoffMs,
                                 const ParseLine& parseLine, const PerFile& perFile, bool keepOthers) {
    std::lock_guard guard(mutex_);
    ++generation_;
    lastBytesRead_ = 0;

    std::vector<Plan> plans(files.size());
    std::vector<Entry*> entries(files.size(), nullptr);
    std::vector<qint64> from(files.size(), -1);
    std::vector<Entry> unkept;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto [it, inserted] = entries_.try_emplace(identityOf(files[i]));
        plans[i] = plan(files[i], it->second, inserted, cutoffMs);
        if (plans[i] == Plan::wholeUnkept) {
            continue;
        }
        entries[i] = &it->second;
        entries[i]->generation = generation_;
        if (plans[i] == Plan::append) {
            from[i] = entries[i]->offset;
        } else if (plans[i] == Plan::whole) {
            from[i] = 0;
        }
    }
    unkept.resize(std::size_t(std::count(plans.begin(), plans.end(), Plan::wholeUnkept)));
    for (std::size_t i = 0, u = 0; i < files.size(); ++i) {
        if (plans[i] == Plan::wholeUnkept) {
            entries[i] = &unkept[u++];
            from[i] = 0;
        }
    }

    // Files read whole from their end are one part each, taken after the forward parts.
    std::vector<std::size_t> fromTheEnd;
    if constexpr (CompleteFromTheEnd<State>) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (from[i] == 0) {
                fromTheEnd.push_back(i);
                from[i] = -1;
            }
        }
    }

    struct Worker {
        explicit Worker(std::string_view needle) : scanner(needle) {}
        LineScanner scanner;
        simdjson::dom::parser parser;
    };
    const std::vector<ParallelScan::Part> parts = ParallelScan::split(files, from);
    std::vector<PartResult> results(parts.size() + fromTheEnd.size());
    std::vector<std::size_t> order = ParallelScan::largestFirst(parts, files);
    for (std::size_t k = 0; k < fromTheEnd.size(); ++k) {
        order.push_back(parts.size() + k);
    }
    ParallelScan::forEach(
        results.size(), [needle] { return std::make_unique<Worker>(needle); },
        [&](std::unique_ptr<Worker>& w, std::size_t i) {
            const bool backwards = i >= parts.size();
            const ParallelScan::Part part =
                backwards ? ParallelScan::Part{fromTheEnd[i - parts.size()], 0, LineScanner::kToEnd}
                          : parts[i];
            PartResult& out = results[i];
            const int fd = ::open(files[part.file].path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                return;
            }
            if constexpr (CompleteFromTheEnd<State>) {
                if (backwards && readFromTheEnd(*w, fd, files[part.file].size, parseLine, out)) {
                    ::close(fd);
                    return;
                }
            }
#ifdef POSIX_FADV_SEQUENTIAL
            ::posix_fadvise(fd, off_t(part.begin), 0, POSIX_FADV_SEQUENTIAL);
#endif
            // Forwards; also a file whose backward read failed, which keeps what came before the failure.
            out = PartResult{};
            out.ok = w->scanner.scan(fd, part.begin, part.end, [&](std::string_view line) {
                parseLine(line, w->parser, w->scanner.inOpenTail() ? out.tail : out.committed);
            });
            out.completeEnd = w->scanner.completeEnd();
            out.bytes = w->scanner.bytesRead();
            ::close(fd);
        },
        order);
    // Each file's results in file order: its forward parts, or its one read from the end.
    std::vector<std::vector<std::size_t>> resultsOf(files.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        resultsOf[parts[i].file].push_back(i);
    }
    for (std::size_t k = 0; k < fromTheEnd.size(); ++k) {
        resultsOf[fromTheEnd[k]].push_back(parts.size() + k);
    }

    std::vector<Identity> failed;
    for (std::size_t f = 0; f < files.size(); ++f) {
        const LogFile& file = files[f];
        Entry& entry = *entries[f];
        if (plans[f] == Plan::whole || plans[f] == Plan::wholeUnkept) {
            entry.committed = State{};
            entry.offset = 0;
            entry.boundary.clear();
        }
        if (plans[f] != Plan::reuse) {
            // A failed read ends the file's scan: the parts after it are left out and the entry is not kept.
            bool ok = true;
            const qint64 offsetBefore = entry.offset;
            entry.tail = State{};
            for (const std::size_t at : resultsOf[f]) {
                if (!ok) {
                    break;
                }
                PartResult& r = results[at];
                entry.committed.append(std::move(r.committed));
                entry.tail.append(std::move(r.tail));
                entry.offset = std::max(entry.offset, r.completeEnd);
                lastBytesRead_ += r.bytes;
                ok = r.ok;
            }
            entry.size = file.size;
            entry.mtimeNs = file.mtimeNs;
            entry.ctimeNs = file.ctimeNs;
            if (keep_ == Keep::entries && entry.offset != offsetBefore) {
                entry.boundary = UsageFileCacheIo::bytesBefore(file.path, entry.offset);
            }
            if (!ok && plans[f] != Plan::wholeUnkept) {
                failed.push_back(identityOf(file));
            }
        }
        if (entry.cutoffMs < cutoffMs || plans[f] != Plan::reuse) {
            entry.committed.prune(cutoffMs);
            entry.tail.prune(cutoffMs);
            entry.cutoffMs = cutoffMs;
        }
        perFile(file, entry.committed, entry.tail);
    }

    for (const Identity& id : failed) {
        entries_.erase(id);
    }
    if (keep_ == Keep::nothing) {
        entries_.clear();
    } else if (!keepOthers) {
        std::erase_if(entries_, [this](const auto& item) { return item.second.generation != generation_; });
    }
}

template <class State>
template <class Worker>
bool UsageFileCache<State>::readFromTheEnd(Worker& w, int fd, qint64 size, const ParseLine& parseLine,
                                           PartResult& out) {
    State found;    // from the stretches after this one
    State stretch;  // from this one
    const bool ok = w.scanner.scanBackwards(
        fd, size,
        [&](std::string_view line) {
            parseLine(line, w.parser, w.scanner.inOpenTail() ? out.tail : stretch);
        },
        [&] {
            // The first stretch runs to the end, so it sets where the complete lines end unless it held no
            // newline at all; then an earlier stretch's line that runs into it does.
            out.completeEnd = std::max(out.completeEnd, w.scanner.completeEnd());
            out.bytes += w.scanner.bytesRead();
            stretch.append(std::move(found));
            found = std::exchange(stretch, State{});
            return found.complete();
        });
    out.committed = std::move(found);
    out.ok = ok;
    return ok;
}

template <class State>
void UsageFileCache<State>::retainOnly(const std::vector<LogFile>& files) {
    std::lock_guard guard(mutex_);
    std::erase_if(entries_, [&](const auto& item) {
        return std::none_of(files.begin(), files.end(),
                            [&](const LogFile& f) { return identityOf(f) == item.first; });
    });
}

}  // namespace orvik
