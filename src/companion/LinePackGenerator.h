#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <optional>

#include "companion/LinePack.h"
#include "companion/OrvikPersona.h"

namespace orvik {

class HttpClient;

// Writes a persona's line pack by asking a DashScope text model once, and keeps stored packs fresh. Main
// thread only.
namespace LinePackGenerator {

// A pack older than this is refreshed in the background the next time it is used.
constexpr qint64 kMaxAgeSeconds = 7 * 24 * 3600;

// A pack to use now. Unless `force`, a usable stored pack (the pet's own, else the resource one) comes back
// at once, and when it has no file of its own or that file is older than kMaxAgeSeconds, one background
// refresh per persona is started (with a DashScope key). Otherwise, and always with `force`, a new pack is
// generated, written to the pet's lines.json and returned; none without a key, on any failure, or when the
// model's pack has no done, needsInput or petted line. The key is looked up on the keychain's thread; the
// model is asked over `http`, which must outlive the pack's refresh.
QCoro::Task<std::optional<LinePack>> ensure(HttpClient& http, OrvikPersona persona, bool force);

// The pack inside a model's reply: from the first "{" to the last "}", decoded as lines.json; none when there
// is no such span or it does not decode.
std::optional<LinePack> parse(const QString& text);

// The personas whose background refresh is running now.
const QSet<QString>& refreshing();

}  // namespace LinePackGenerator
}  // namespace orvik
