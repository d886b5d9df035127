/*
 * Exercises playback with a device lookup that returns a null QAudioDevice, so the outcome doesn't
 * depend on the machine's sound hardware. Each test collects failure reasons through its callbacks
 * and lets pending reports arrive with settle() before comparing them.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "platform/ffmpeg/PcmDecoder.h"
#include "platform/multimedia/qt/QtAudioOut.h"
#include "support/Await.h"
#include "support/TinyWav.h"

using namespace orvik;
using test::settle;

TEST(QtAudioOut, WithoutAnOutputDeviceEveryClipFailsCleanly) {
    QtAudioOut out(&PcmDecoder::decode, [] { return QAudioDevice(); });
    QStringList failures;
    out.play(test::tinyWav(), {.started = {}, .failed = [&](const QString& why) { failures << why; }});
    EXPECT_TRUE(failures.isEmpty()) << "reported later, never from inside play()";
    settle();
    EXPECT_EQ(failures, QStringList{"no audio output device"});
    EXPECT_FALSE(out.isPlaying());

    // A clip stopped or replaced before its failure arrives reports nothing.
    failures.clear();
    // The prefixes tell the three reports apart: stop() drops the first, the third play() replaces
    // the second, and one failure remains.
    out.play(test::tinyWav(),
             {.started = {}, .failed = [&](const QString& why) { failures << "first: " + why; }});
    out.stop();
    out.play(test::tinyWav(),
             {.started = {}, .failed = [&](const QString& why) { failures << "second: " + why; }});
    out.play(test::tinyWav(),
             {.started = {}, .failed = [&](const QString& why) { failures << "third: " + why; }});
    settle();
    EXPECT_EQ(failures, QStringList{"third: no audio output device"});
}

TEST(QtAudioOut, OutlivedByItsPendingReports) {
    // Declared outside the block because the callback holds a reference to it and must not dangle
    // if it were called after `out` is gone.
    QStringList failures;
    {
        QtAudioOut out(&PcmDecoder::decode, [] { return QAudioDevice(); });
        out.play(test::tinyWav(), {.started = {}, .failed = [&](const QString& why) { failures << why; }});
    }
    settle();
    EXPECT_TRUE(failures.isEmpty());
}
