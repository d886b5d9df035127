#pragma once

#include <QString>
#include <QtGlobal>

#include "monitor/TokenEvent.h"

namespace orvik {

// Token usage of the agents without a dedicated reader: sums the token counts found in the JSON and
// JSON-lines files under the agent's folder. Blocking; never fails.
namespace GenericUsageReader {

constexpr int kMaxFiles = 40;
// A ".json" file up to this size is parsed whole, in case it is an array of objects; any other file, and a
// larger one, is read line by line (see LineScanner), however large it is.
constexpr qint64 kMaxArrayFileBytes = 64LL << 20;

// One event per file (the 40 most recently modified ".json"/".jsonl" files under home/under that changed in
// the window, newest first) with at least one billable token, at the file's modification time, not burnable,
// priced as half input and half output at the rates of `modelHint`.
TokenEvents events(const QString& under, const QString& home, double sinceHours, const QString& modelHint);

}  // namespace GenericUsageReader
}  // namespace orvik
