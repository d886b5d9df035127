#include <gtest/gtest.h>

#include <QDir>

#include "platform/ffmpeg/AudioProbe.h"
#include "support/TempHome.h"
#include "support/TinyWav.h"

using namespace orvik;

TEST(AudioProbe, DecodesRealAudioOnly) {
    const QByteArray wav = test::tinyWav();
    EXPECT_TRUE(AudioProbe::decodes(wav));
    EXPECT_TRUE(AudioProbe::decodes(test::tinyWav(1)));

    const struct {
        const char* name;
        QByteArray bytes;
    } notAudio[] = {
        {"empty", QByteArray()},
        {"error page", "<html><body>404 Not Found</body></html>"},
        {"JSON error", R"({"code":"InvalidApiKey","message":"bad key"})"},
        {"zeros", QByteArray(4096, '\0')},
        {"cut after the header", wav.left(44 - 4)},
        {"PNG", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489")},
    };
    for (const auto& c : notAudio) {
        EXPECT_FALSE(AudioProbe::decodes(c.bytes)) << c.name;
    }
}

// A concat list or a playlist is text that would make a general demuxer open other files or addresses.
TEST(AudioProbe, NeverFollowsWhatTheBytesName) {
    test::TempHome home;
    const QString clip = home.write("clip.wav", test::tinyWav());
    // A relative name resolves against the working folder, where a real clip waits.
    const QString oldDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    const bool concat = AudioProbe::decodes("ffconcat version 1.0\nfile 'clip.wav'\n");
    const bool playlist = AudioProbe::decodes(
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nclip.wav\n"
        "#EXTINF:1,\nfile://" +
        clip.toUtf8() + "\n#EXT-X-ENDLIST\n");
    QDir::setCurrent(oldDir);
    EXPECT_FALSE(concat);
    EXPECT_FALSE(playlist);
}
