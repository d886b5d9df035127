#include "platform/ffmpeg/AudioProbe.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace orvik::AudioProbe {

namespace {

// Demuxer names as FFmpeg lists them; "mov" covers MP4 and M4A, "matroska" covers WebM.
constexpr const char* kAudioDemuxers = "mp3,wav,aac,flac,ogg,mov,matroska";
constexpr int kIoBufferSize = 4096;
// Enough for a decoder to put out its first frame; a clip that needs more is not worth the wait.
constexpr int kMaxPackets = 64;

struct MemoryReader {
    const uint8_t* data;
    int64_t size;
    int64_t pos = 0;
};

int readPacket(void* opaque, uint8_t* buffer, int capacity) {
    auto* r = static_cast<MemoryReader*>(opaque);
    const int64_t n = std::min<int64_t>(capacity, r->size - r->pos);
    if (n <= 0) {
        return AVERROR_EOF;
    }
    std::memcpy(buffer, r->data + r->pos, size_t(n));
    r->pos += n;
    return int(n);
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
    auto* r = static_cast<MemoryReader*>(opaque);
    if (whence & AVSEEK_SIZE) {
        return r->size;
    }
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = r->pos;
            break;
        case SEEK_END:
            base = r->size;
            break;
        default:
            return AVERROR(EINVAL);
    }
    const int64_t target = base + offset;
    if (target < 0 || target > r->size) {
        return AVERROR(EINVAL);
    }
    r->pos = target;
    return target;
}

// Nested opens (playlists, concat lists, external references) would reach past the bytes: refused.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

struct Resources {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVDictionary* options = nullptr;

    ~Resources() {
        av_dict_free(&options);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
        }
        avio_context_free(&io);
    }
};

bool receivesFrame(AVCodecContext* codec, AVFrame* frame) {
    return avcodec_receive_frame(codec, frame) == 0;
}

}  // namespace

bool decodes(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return false;
    }
    // FFmpeg reports every malformed header it meets on standard error; bytes that are not audio are an
    // expected answer here, not something to tell the user about.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });

    MemoryReader reader{reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size()};
    Resources res;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) {
        return false;
    }
    res.io = avio_alloc_context(buffer, kIoBufferSize, 0, &reader, readPacket, nullptr, seekTo);
    if (!res.io) {
        av_free(buffer);
        return false;
    }
    res.format = avformat_alloc_context();
    if (!res.format) {
        return false;
    }
    res.format->pb = res.io;
    res.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    res.format->io_open = refuseOpen;
    av_dict_set(&res.options, "format_whitelist", kAudioDemuxers, 0);
    av_dict_set(&res.options, "protocol_whitelist", "none", 0);
    if (avformat_open_input(&res.format, nullptr, nullptr, &res.options) < 0) {
        return false;  // avformat_open_input has freed the format context
    }
    if (avformat_find_stream_info(res.format, nullptr) < 0) {
        return false;
    }
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(res.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) {
        return false;
    }
    res.codec = avcodec_alloc_context3(decoder);
    if (!res.codec || avcodec_parameters_to_context(res.codec, res.format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(res.codec, decoder, nullptr) < 0) {
        return false;
    }
    res.packet = av_packet_alloc();
    res.frame = av_frame_alloc();
    if (!res.packet || !res.frame) {
        return false;
    }
    for (int n = 0; n < kMaxPackets; ++n) {
        if (av_read_frame(res.format, res.packet) < 0) {
            break;
        }
        const bool ours = res.packet->stream_index == stream;
        const bool sent = ours && avcodec_send_packet(res.codec, res.packet) == 0;
        av_packet_unref(res.packet);
        if (sent && receivesFrame(res.codec, res.frame)) {
            return true;
        }
    }
    // A short clip may hold its only frame in the decoder until it is drained.
    return avcodec_send_packet(res.codec, nullptr) == 0 && receivesFrame(res.codec, res.frame);
}

}  // namespace orvik::AudioProbe
