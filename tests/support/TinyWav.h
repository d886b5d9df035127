#pragma once

#include <QByteArray>

namespace orvik::test {

// A short, valid WAV clip (16-bit mono PCM, a quiet tone) made in code, for anything that must hold real
// audio: 0.1 s at 8000 Hz by default, under 2 KB.
QByteArray tinyWav(int samples = 800, int sampleRate = 8000);

}  // namespace orvik::test
