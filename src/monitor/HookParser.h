#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>

namespace orvik {

// What the store receives for one inbox line: {"kind": "agent", "provider", "status", optional "label"} or
// the guard's permission line itself {"kind": "perm", "id", "tool", "summary", ...}. Uploaded to the cloud as
// is.
using HookSignal = QJsonObject;
using HookSignals = QList<HookSignal>;

// Maps one inbox line to zero or one signal, folding the agents' event names into "done" and "needs_input".
namespace HookParser {

HookSignals signalsFrom(const QJsonObject& line);
// "done", "needs_input" or the empty text; the comparison is exact.
QString normalizeEventName(const QString& eventName);

}  // namespace HookParser

// The watcher's fast road from raw line bytes to signals, with the same results as parsing the line into a
// QJsonObject and calling HookParser::signalsFrom. Not thread-safe: one per reader.
class HookLineParser {
public:
    HookLineParser();
    ~HookLineParser();
    HookLineParser(const HookLineParser&) = delete;
    HookLineParser& operator=(const HookLineParser&) = delete;

    // How many readable bytes must follow a line when the caller promises padding.
    static std::size_t padding();

    // None when the bytes are not one JSON object. With `padded`, the caller guarantees padding() readable
    // bytes after the line (any content), which spares a copy.
    std::optional<HookSignals> parse(QByteArrayView line, bool padded = false);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvik
