#include <gtest/gtest.h>

#include "platform/WavHeader.h"

using namespace orvik;

TEST(WavHeader, DescribesSixteenBitPcm) {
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
    EXPECT_EQ(WavHeader::pcm16(44100, 1, 8), expected);
}
