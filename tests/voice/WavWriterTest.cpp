#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/Files.h"
#include "support/FileSizeLimit.h"
#include "voice/WavWriter.h"

using namespace orvik;
using namespace orvik::test;

TEST(WavWriter, HeaderDescribesSixteenBitPcm) {
    const QByteArray expected = QByteArray::fromHex(
        "52494646"  // RIFF
        "2c000000"  // 36 + 8 data bytes
        "57415645"  // WAVE
        "666d7420"  // fmt
        "10000000"  // 16
        "0100"      // PCM
        "0100"      // mono
        "44ac0000"  // 44100 Hz
        "88580100"  // 88200 bytes a second
        "0200"      // 2 bytes a frame
        "1000"      // 16 bits
        "64617461"  // data
        "08000000");
    EXPECT_EQ(WavWriter::header(44100, 1, 8), expected);
}

// Samples arrive in pieces that split frames; only whole frames, and never beyond the limit, reach the file.
TEST(WavWriter, WritesWholeFramesUpToItsLimit) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.wav");
    auto writer = WavWriter::create(path, 8000, 2, 10);
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->append("abc"));
    ASSERT_TRUE((*writer)->append("defgh"));
    ASSERT_TRUE((*writer)->append("ijklmnop"));
    EXPECT_EQ((*writer)->dataBytes(), 8);
    ASSERT_TRUE((*writer)->finish());
    EXPECT_EQ(readFile(path), WavWriter::header(8000, 2, 8) + "abcdefgh");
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
    EXPECT_EQ(bytes->left(44), WavWriter::header(8000, 1, (*writer)->dataBytes()));
    EXPECT_EQ(bytes->size(), 44 + (*writer)->dataBytes());
}
