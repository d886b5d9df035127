#include <gtest/gtest.h>

#include <QtEndian>
#include <cstring>

#include "platform/ffmpeg/PcmDecoder.h"
#include "support/TinyWav.h"

using namespace orvik;

namespace {

qint16 sampleAt(const QByteArray& pcm, qsizetype index) {
    qint16 v = 0;
    std::memcpy(&v, pcm.constData() + index * 2, 2);
    return v;
}

}  // namespace

TEST(PcmDecoder, ResamplesAndRemixesToTheOutputsFormat) {
    // 0.1 s of a mono 8 kHz tone.
    const QByteArray wav = test::tinyWav(800, 8000);
    const struct {
        int rate;
        int channels;
    } outputs[] = {{8000, 1}, {48000, 2}, {22050, 1}};
    for (const auto& o : outputs) {
        QString why;
        const auto clip = PcmDecoder::decode(wav, o.rate, o.channels, &why);
        ASSERT_TRUE(clip) << o.rate << "/" << o.channels << ": " << why.toStdString();
        EXPECT_EQ(clip->sampleRate, o.rate);
        EXPECT_EQ(clip->channels, o.channels);
        const qint64 frames = clip->samples.size() / (2 * o.channels);
        EXPECT_EQ(clip->samples.size() % (2 * o.channels), 0);
        // The same 0.1 s at the new rate, give or take the resampler's delay.
        EXPECT_NEAR(double(frames), o.rate / 10.0, o.rate / 100.0) << o.rate;
    }
    // Unchanged format: the samples come through as they were.
    const auto same = PcmDecoder::decode(wav, 8000, 1);
    ASSERT_TRUE(same);
    ASSERT_EQ(same->samples.size(), 1600);
    EXPECT_EQ(same->samples, wav.mid(44));
    // Stereo from mono: both channels carry the tone.
    const auto stereo = PcmDecoder::decode(wav, 8000, 2);
    ASSERT_TRUE(stereo);
    EXPECT_NE(sampleAt(stereo->samples, 20), 0);
    EXPECT_EQ(sampleAt(stereo->samples, 20), sampleAt(stereo->samples, 21));
}

TEST(PcmDecoder, RefusesWhatIsNotAudioOrTooLong) {
    const QByteArray wav = test::tinyWav();
    const struct {
        const char* name;
        QByteArray bytes;
        int rate;
        int channels;
    } cases[] = {
        {"empty", QByteArray(), 8000, 1},
        {"error page", "<html><body>502 Bad Gateway</body></html>", 8000, 1},
        {"header only", wav.left(44), 8000, 1},
        {"no rate", wav, 0, 1},
        {"no channels", wav, 8000, 0},
        {"too many channels", wav, 8000, 9},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_FALSE(PcmDecoder::decode(c.bytes, c.rate, c.channels, &why)) << c.name;
        EXPECT_FALSE(why.isEmpty()) << c.name;
    }

    // Seven minutes of silence at 8 kHz is small as WAV, but past the PCM bound at 48 kHz in stereo.
    const QByteArray longWav = test::tinyWav(7 * 60 * 8000, 8000);
    QString why;
    EXPECT_FALSE(PcmDecoder::decode(longWav, 48000, 2, &why));
    EXPECT_EQ(why, "the clip is too long");
    EXPECT_TRUE(PcmDecoder::decode(longWav, 8000, 1));
}
