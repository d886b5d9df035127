/*
 * Runs WavWriter against real files in a temporary directory: create, append in uneven pieces,
 * finish, then read the file back and compare it with a header built from the byte count the
 * writer reports.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/Files.h"
#include "platform/WavHeader.h"
#include "support/FileSizeLimit.h"
#include "voice/WavWriter.h"

using namespace orvik;
using namespace orvik::test;

// Samples arrive in pieces that split frames; only whole frames, and never beyond the limit, reach the file.
TEST(WavWriter, WritesWholeFramesUpToItsLimit) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.wav");
    // Two 16-bit channels make a frame of 4 bytes, so a limit of 10 bytes has room for two frames,
    // 8 bytes. The third append still succeeds although none of its bytes are kept.
    auto writer = WavWriter::create(path, 8000, 2, 10);
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->append("abc"));
    ASSERT_TRUE((*writer)->append("defgh"));
    ASSERT_TRUE((*writer)->append("ijklmnop"));
    EXPECT_EQ((*writer)->dataBytes(), 8);
    ASSERT_TRUE((*writer)->finish());
    EXPECT_EQ(readFile(path), WavHeader::pcm16(8000, 2, 8) + "abcdefgh");
}

TEST(WavWriter, NeverOpensAnExistingFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("taken.wav");
    ASSERT_TRUE(writeFileAtomic(path, "mine"));
    EXPECT_FALSE(WavWriter::create(path, 44100, 1, 100));
    EXPECT_EQ(readFile(path), "mine");
}

TEST(WavWriter, AFailedWriteSticksAndTheFileStaysWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("full.wav");
    auto writer = WavWriter::create(path, 8000, 1, 1'000'000);
    ASSERT_TRUE(writer);
    {
        // 2000 bytes cannot fit under this limit, so the append has to report an error.
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        const auto failed = (*writer)->append(QByteArray(2000, '\x01'));
        ASSERT_FALSE(failed);
        EXPECT_FALSE(failed.error().message.isEmpty());
    }
    EXPECT_FALSE((*writer)->append("ok"));
    ASSERT_TRUE((*writer)->finish());
    const auto bytes = readFile(path);
    ASSERT_TRUE(bytes);
    // However many bytes got through before the failure, the 44-byte header must describe exactly
    // those.
    EXPECT_EQ(bytes->left(44), WavHeader::pcm16(8000, 1, (*writer)->dataBytes()));
    EXPECT_EQ(bytes->size(), 44 + (*writer)->dataBytes());
}
