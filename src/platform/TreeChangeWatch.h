#pragma once

#include <QByteArray>
#include <unordered_map>
#include <vector>

namespace orvik {

// Tells, without walking it again, what may have changed in a folder tree since it was walked. The walk adds
// each folder before listing it; afterwards a write to or new times of a file in one of those folders are
// reported by name, and anything else (an entry created, removed or renamed, a folder gone, more changes
// than the notice can hold) as "everything", after which only a new walk can tell. Where the system gives no
// such notice, or its limits are reached, the answer is always "everything", so a caller that walks again on
// it is always right, only slower.
//
// Changes made through a shared memory mapping or by another machine (a network file system) go unnoticed:
// callers that cannot accept that also walk again now and then.
//
// One watch is used by one thread at a time.
class TreeChangeWatch {
public:
    struct Changes {
        bool everything = false;
        std::vector<QByteArray>
            files;  // when not everything: native paths of files written or given new times
    };

    TreeChangeWatch() = default;
    ~TreeChangeWatch();
    TreeChangeWatch(const TreeChangeWatch&) = delete;
    TreeChangeWatch& operator=(const TreeChangeWatch&) = delete;

    // Forgets the folders and every change so far: call right before a new walk.
    void restart();
    // A folder the walk is about to list (a native path).
    void addFolder(const QByteArray& nativePath);
    // What changed since restart() or the previous call (each change is told once); "everything" stays
    // until the next restart().
    Changes changes();

private:
    int fd_ = -1;
    bool everything_ = true;
    std::unordered_map<int, QByteArray> folders_;  // by watch descriptor
};

}  // namespace orvik
