#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>

#include "support/Hang.h"

namespace orvik::test {

// What anyone who can write where one of our inputs lives could put there instead of the file: a named pipe
// that nobody writes to (opening it for reading waits for good), a link to /dev/zero (reading it never ends)
// and a regular file larger than the reader's limit.
enum class Hostile { pipe, endlessDevice, oversized };
inline constexpr Hostile kHostileKinds[] = {Hostile::pipe, Hostile::endlessDevice, Hostile::oversized};
const char* hostileName(Hostile kind);

// Puts that kind of file at `path`, making its folder. An oversized file is larger than `limit` by at least
// one byte and at least 64 MiB long, so that loading it shows in the memory; it holds `head` and then nothing
// but zeros (a sparse file: no disk is used for them).
bool makeHostile(Hostile kind, const QString& path, qint64 limit = 0, const QByteArray& head = {});

// What a child may grow its memory by while it refuses such a file: loading the oversized one takes more.
inline constexpr qint64 kRefusalGrowth = 16LL << 20;

// Runs `work` in a child process, so that work which blocks for good or fills the memory without end fails
// the test instead of ending it: the child is killed after `deadline` and may not grow its address space by
// more than `growth` (past it an allocation fails). `work` returns a small number for the parent to check.
struct ChildRun {
    bool finished = false;         // returned before the deadline
    int value = -1;                // what `work` returned (0..255)
    qint64 grownBytes = 0;         // how far the child's peak resident memory rose while it ran
    qint64 childrenPeakBytes = 0;  // the largest peak resident memory of a process the child ran and ended
};
ChildRun runInChild(const std::function<int()>& work, std::chrono::milliseconds deadline = kHang,
                    qint64 growth = 1LL << 30);

}  // namespace orvik::test
