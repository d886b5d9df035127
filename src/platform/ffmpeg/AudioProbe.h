#pragma once

#include <QByteArray>

namespace orvik {

// Whether bytes from outside (a synthesized clip, a cached file) are audio at all, before they are kept or
// played: an error page saved in place of a clip would otherwise be replayed, silently, for good.
namespace AudioProbe {

// True when an audio container (MP3, WAV, AAC, FLAC, Ogg, MP4/M4A, Matroska/WebM) recognises the bytes and
// one frame of their audio decodes. Only those demuxers are allowed, and nothing the bytes name (a playlist
// entry, a referenced file) is ever opened. Reads the bytes in memory only; quick enough for the main thread.
bool decodes(const QByteArray& bytes);

}  // namespace AudioProbe
}  // namespace orvik
