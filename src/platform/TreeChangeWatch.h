#pragma once

#include <QByteArray>

namespace orvik {

// Tells, without walking it again, whether anything may have changed in a folder tree since it was walked.
// The walk adds each folder before listing it; afterwards any creation, removal, rename, write or metadata
// change of an entry of one of those folders (or of the folder itself) counts as a change. Where the system
// gives no such notice, or its limits are reached, every question is answered with "changed", so a caller
// that walks again on "changed" is always right, only slower.
//
// Changes made through a shared memory mapping or by another machine (a network file system) go unnoticed:
// callers that cannot accept that also walk again now and then.
//
// One watch is used by one thread at a time.
class TreeChangeWatch {
public:
    TreeChangeWatch() = default;
    ~TreeChangeWatch();
    TreeChangeWatch(const TreeChangeWatch&) = delete;
    TreeChangeWatch& operator=(const TreeChangeWatch&) = delete;

    // Forgets the folders and every change so far: call right before a new walk.
    void restart();
    // A folder the walk is about to list (a native path).
    void addFolder(const QByteArray& nativePath);
    // Whether anything may have changed since restart().
    bool changed();

private:
    int fd_ = -1;
    bool changed_ = true;
};

}  // namespace orvik
