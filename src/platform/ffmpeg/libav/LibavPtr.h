#pragma once

// Owning pointers for the FFmpeg objects that the readers and decoders (and the test clip builder) hold, so
// every early return frees what was made. Only files that use FFmpeg include this.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace orvik::libav {

struct CodecFree {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
    void operator()(SwsContext* ctx) const { sws_freeContext(ctx); }
};
// An opened input; one on custom I/O leaves that I/O to its own owner.
struct FormatClose {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
// Custom I/O together with the buffer it reads into.
struct IoFree {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;
using FormatPtr = std::unique_ptr<AVFormatContext, FormatClose>;
using IoPtr = std::unique_ptr<AVIOContext, IoFree>;

}  // namespace orvik::libav
