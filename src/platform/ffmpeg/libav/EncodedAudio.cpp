#include "platform/ffmpeg/libav/EncodedAudio.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace orvik {

namespace {

// Demuxer names as FFmpeg lists them; "mov" covers MP4 and M4A, "matroska" covers WebM.
constexpr const char* kAudioDemuxers = "mp3,wav,aac,flac,ogg,mov,matroska";
constexpr int kIoBufferSize = 4096;

// Nested opens (playlists, concat lists, external references) would reach past the bytes: refused.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

}  // namespace

int EncodedAudio::readPacket(void* opaque, uint8_t* buffer, int capacity) {
    auto* r = static_cast<MemoryReader*>(opaque);
    const int64_t n = std::min<int64_t>(capacity, r->size - r->pos);
    if (n <= 0) {
        return AVERROR_EOF;
    }
    std::memcpy(buffer, r->data + r->pos, size_t(n));
    r->pos += n;
    return int(n);
}

int64_t EncodedAudio::seekTo(void* opaque, int64_t offset, int whence) {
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

EncodedAudio::EncodedAudio(const QByteArray& bytes)
    : reader_{reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size()} {
    if (!bytes.isEmpty()) {
        open();
    }
}

void EncodedAudio::open() {
    // FFmpeg reports every malformed header it meets on standard error; bytes that are not audio are an
    // expected answer here, not something to tell the user about.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });

    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) {
        return;
    }
    io_.reset(avio_alloc_context(buffer, kIoBufferSize, 0, &reader_, readPacket, nullptr, seekTo));
    if (!io_) {
        av_free(buffer);
        return;
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format) {
        return;
    }
    format->pb = io_.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuseOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kAudioDemuxers, 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int opened = avformat_open_input(&format, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        return;  // avformat_open_input has freed the format context
    }
    format_.reset(format);
    if (avformat_find_stream_info(format_.get(), nullptr) < 0) {
        return;
    }
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream_ < 0 || !decoder) {
        return;
    }
    packet_.reset(av_packet_alloc());
    libav::CodecPtr codec(avcodec_alloc_context3(decoder));
    if (!packet_ || !codec ||
        avcodec_parameters_to_context(codec.get(), format_->streams[stream_]->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return;
    }
    codec_ = std::move(codec);
}

bool EncodedAudio::nextFrame(AVFrame* frame, int maxPackets) {
    if (!codec_) {
        return false;
    }
    while (true) {
        const int received = avcodec_receive_frame(codec_.get(), frame);
        if (received == 0) {
            return true;
        }
        if (received != AVERROR(EAGAIN) || draining_) {
            return false;
        }
        if (maxPackets > 0 && packetsRead_ >= maxPackets) {
            return false;
        }
        if (av_read_frame(format_.get(), packet_.get()) < 0) {
            // The end: a short clip may still hold frames in the decoder.
            draining_ = true;
            if (avcodec_send_packet(codec_.get(), nullptr) < 0) {
                return false;
            }
            continue;
        }
        ++packetsRead_;
        if (packet_->stream_index == stream_) {
            // A packet that does not decode is passed over.
            (void)avcodec_send_packet(codec_.get(), packet_.get());
        }
        av_packet_unref(packet_.get());
    }
}

}  // namespace orvik
