#pragma once

// Encoded audio held in memory, opened for decoding. Only files that use FFmpeg include this.

#include <QByteArray>

#include "platform/ffmpeg/libav/LibavPtr.h"

namespace orvik {

// The audio stream of bytes from outside (a synthesized clip, a cached file), opened with its decoder. Only
// audio containers (MP3, WAV, AAC, FLAC, Ogg, MP4/M4A, Matroska/WebM) are tried, and nothing the bytes name
// (a playlist entry, a referenced file) is ever opened. The bytes must outlive the input.
class EncodedAudio {
public:
    explicit EncodedAudio(const QByteArray& bytes);
    EncodedAudio(const EncodedAudio&) = delete;
    EncodedAudio& operator=(const EncodedAudio&) = delete;

    // Whether a container recognised the bytes and the decoder of their audio stream opened.
    bool isOpen() const { return codec_ != nullptr; }

    // Decodes the next frame into `frame`: false at the end of the audio, on a read failure, or when
    // `maxPackets` packets (0: no limit) were read since the input opened without giving it. Packets that do
    // not decode are passed over.
    bool nextFrame(AVFrame* frame, int maxPackets = 0);

private:
    struct MemoryReader {
        const uint8_t* data = nullptr;
        int64_t size = 0;
        int64_t pos = 0;
    };
    static int readPacket(void* opaque, uint8_t* buffer, int capacity);
    static int64_t seekTo(void* opaque, int64_t offset, int whence);
    void open();

    MemoryReader reader_;
    // Freed in reverse: the packet and the decoder, then the input, then the I/O it read through.
    libav::IoPtr io_;
    libav::FormatPtr format_;
    libav::CodecPtr codec_;
    libav::PacketPtr packet_;
    int stream_ = -1;
    int packetsRead_ = 0;
    bool draining_ = false;
};

}  // namespace orvik
