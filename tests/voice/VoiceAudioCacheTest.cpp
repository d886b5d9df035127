/*
 * Checks the on-disk cache of speech clips: how a key is derived, where a clip lands, which
 * permissions it gets, and which files and keys are refused. The tests that touch the disk first
 * make a TempHome, because the cache resolves its folder under the home directory. From there a
 * clip goes through write, which names the file after the key, and comes back through read, which
 * also deletes a file it cannot use.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "support/TempHome.h"
#include "support/TinyWav.h"
#include "voice/VoiceAudioCache.h"

using namespace orvik;

TEST(VoiceAudioCache, KeyHashesProviderVoiceAndText) {
    // Files are named after the key, so a change to the hashing would orphan the clips already on
    // disk; the literal digest pins it.
    EXPECT_EQ(VoiceAudioCache::key(VoiceProvider::qwenTTS, "Cherry:温柔", "你好"),
              "a048bc44ee8d5a4e5814e8d178dd29b86dafad7ca8981b9b2ac19c19b8f25c58");
    const QSet<QString> keys{
        VoiceAudioCache::key(VoiceProvider::qwenTTS, "Cherry:温柔", "你好"),
        VoiceAudioCache::key(VoiceProvider::qwenTTS, "Cherry:活泼", "你好"),
        VoiceAudioCache::key(VoiceProvider::cosyClone, "Cherry:温柔", "你好"),
        // The separator keeps voice and text apart.
        VoiceAudioCache::key(VoiceProvider::qwenTTS, "Cherry:温柔\n你", "好"),
    };
    EXPECT_EQ(keys.size(), 4);
}

TEST(VoiceAudioCache, WritesPrivatelyAndReadsBack) {
    test::TempHome home;
    const QString key = VoiceAudioCache::key(VoiceProvider::doubao, "seed-tts-1.0:spk", "喵");
    EXPECT_EQ(VoiceAudioCache::read(key), std::nullopt);

    const QByteArray clip = test::tinyWav();
    VoiceAudioCache::write(clip, key);
    const QString file = VoiceAudioCache::path(key);
    EXPECT_EQ(file, home.file(".orvik/cache/tts/" + key + ".audio"));
    EXPECT_EQ(VoiceAudioCache::read(key), clip);
    // Qt keeps one hex digit per class: owner 0x7000, current user 0x0700, group 0x0070, others
    // 0x0007. The mask skips the current user's digit, which Qt reports besides the owner's. The
    // file must give 0x6000 (mode 0600) and the folder 0x7000 (mode 0700).
    EXPECT_EQ(QFileInfo(file).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFileInfo(home.file(".orvik/cache/tts")).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    VoiceAudioCache::write(test::tinyWav(400), key);  // a newer clip replaces the older one
    EXPECT_EQ(VoiceAudioCache::read(key), test::tinyWav(400));
}

TEST(VoiceAudioCache, EmptyOrUndecodableFileIsAMissAndIsRemoved) {
    test::TempHome home;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"error page", "<html>502 Bad Gateway</html>"},
        {"half a header", test::tinyWav().left(20)},
    };
    for (const auto& c : cases) {
        const QString key = VoiceAudioCache::key(VoiceProvider::qwenTTS, "Cherry:", c.name);
        home.write(".orvik/cache/tts/" + key + ".audio", c.bytes);
        // The read has to come first, since it is what removes the file checked on the next line.
        EXPECT_EQ(VoiceAudioCache::read(key), std::nullopt) << c.name;
        EXPECT_FALSE(QFile::exists(VoiceAudioCache::path(key))) << c.name;
    }
}

TEST(VoiceAudioCache, UnsafeKeysTouchNothing) {
    test::TempHome home;
    // Seen from the tts folder, "../secret" would lead to exactly this file. It holds a proper
    // clip, so a read that followed the key would return it instead of a miss.
    home.write(".orvik/cache/secret.audio", test::tinyWav());
    VoiceAudioCache::write(test::tinyWav(), "../secret");
    EXPECT_EQ(VoiceAudioCache::read("../secret"), std::nullopt);
    EXPECT_EQ(VoiceAudioCache::read(""), std::nullopt);
    EXPECT_TRUE(QFile::exists(home.file(".orvik/cache/secret.audio")));
    VoiceAudioCache::write(QByteArray(), "emptyclip");
    EXPECT_FALSE(QFile::exists(VoiceAudioCache::path("emptyclip")));
}
