#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/VoiceProvider.h"

namespace orvik {

// Synthesized clips on disk, one file per provider, voice and line: ~/.orvik/cache/tts/<key>.audio holding
// the bytes as the provider sent them. No index, no expiry: a repeated line costs one file read and no
// request. Main thread only.
namespace VoiceAudioCache {

// SHA-256 of provider raw value + "\n" + voice key + "\n" + text, as 64 lower-case hex digits.
QString key(VoiceProvider provider, const QString& voice, const QString& text);
// Where the clip of `key` lives (nothing is created).
QString path(const QString& key);
// Writes the clip atomically into the private cache folder, replacing an older one. Failures are ignored:
// the line plays all the same. An empty clip is not written.
void write(const QByteArray& audio, const QString& key);
// The cached clip; none on a miss. A file that is empty or does not decode as audio (an error page cached
// by an older build, a cut write) is a miss and is removed, so the line is synthesized afresh instead of
// staying mute.
std::optional<QByteArray> read(const QString& key);

}  // namespace VoiceAudioCache
}  // namespace orvik
