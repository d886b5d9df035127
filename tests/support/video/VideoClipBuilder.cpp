#include "VideoClipBuilder.h"

#include <QFile>
#include <QTransform>
#include <memory>

#include "platform/ffmpeg/libav/LibavPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace orvik::test {

namespace {

struct FormatCloser {
    void operator()(AVFormatContext* ctx) const {
        if (ctx != nullptr && ctx->pb != nullptr) {
            avio_closep(&ctx->pb);
        }
        avformat_free_context(ctx);
    }
};

// Sends one frame (or the end, with none) and writes every packet the encoder has ready.
bool drain(AVCodecContext* codec, AVFormatContext* format, AVStream* stream, const AVFrame* frame,
           AVPacket* packet) {
    if (avcodec_send_frame(codec, frame) < 0) {
        return false;
    }
    for (;;) {
        const int got = avcodec_receive_packet(codec, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            return true;
        }
        if (got < 0) {
            return false;
        }
        if (packet->duration == 0) {
            // The muxer takes the last frame's length from its packet: without it the clip ends one frame
            // short.
            packet->duration = 1;
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(format, packet) < 0) {
            return false;
        }
    }
}

}  // namespace

VideoClipBuilder::VideoClipBuilder(Kind kind, QSize size, int framesPerSecond)
    : kind_(kind), size_(size), fps_(framesPerSecond) {}

VideoClipBuilder& VideoClipBuilder::displayRotation(int clockwiseDegrees) {
    rotation_ = clockwiseDegrees;
    return *this;
}

VideoClipBuilder& VideoClipBuilder::constantRateFactor(int crf) {
    crf_ = crf;
    return *this;
}

QImage VideoClipBuilder::solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB888);
    image.fill(color);
    return image;
}

bool VideoClipBuilder::write(const QString& path, int count, const FrameSource& frame) const {
    const bool png = kind_ == Kind::pngMov;
    AVFormatContext* rawFormat = nullptr;
    const QByteArray file = QFile::encodeName(path);
    if (avformat_alloc_output_context2(&rawFormat, nullptr, png ? "mov" : "mp4", file.constData()) < 0) {
        return false;
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    const bool h264 = kind_ == Kind::h264Mp4;
    const AVCodec* encoder = h264  ? avcodec_find_encoder_by_name("libx264")
                             : png ? avcodec_find_encoder(AV_CODEC_ID_PNG)
                                   : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (encoder == nullptr) {
        return false;
    }
    libav::CodecPtr codec(avcodec_alloc_context3(encoder));
    AVStream* stream = avformat_new_stream(format.get(), nullptr);
    if (!codec || stream == nullptr) {
        return false;
    }
    const AVPixelFormat pixels = png ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUV420P;
    codec->width = size_.width();
    codec->height = size_.height();
    codec->pix_fmt = pixels;
    codec->time_base = AVRational{1, fps_};
    codec->framerate = AVRational{fps_, 1};
    codec->gop_size = 12;
    // One thread and exact arithmetic: x264 splits its work, and so its choices, by the thread count it picks
    // from the cores, and a clip must be the same on every machine.
    codec->thread_count = 1;
    codec->flags |= AV_CODEC_FLAG_BITEXACT;
    AVDictionary* options = nullptr;
    if (h264) {
        // A service's usual settings; the preset only trades the encoder's own time for size.
        av_dict_set(&options, "crf", QByteArray::number(crf_).constData(), 0);
        av_dict_set(&options, "preset", "veryfast", 0);
    } else if (!png) {
        // Fixed high quality: the tests compare colours with a margin, not bit rates.
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        codec->global_quality = FF_QP2LAMBDA * 2;
    }
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const int opened = avcodec_open2(codec.get(), encoder, &options);
    av_dict_free(&options);
    if (opened < 0 || avcodec_parameters_from_context(stream->codecpar, codec.get()) < 0) {
        return false;
    }
    stream->time_base = codec->time_base;
    if (rotation_ % 360 != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
        if (matrix == nullptr) {
            return false;
        }
        av_display_rotation_set(matrix, rotation_);
    }
    if (avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(format.get(), nullptr) < 0) {
        return false;
    }

    libav::FramePtr out(av_frame_alloc());
    libav::PacketPtr packet(av_packet_alloc());
    // H.264 clips take their colour the way ffmpeg's own converter does, averaging each 2 x 2 block's
    // colour; the other kinds keep exact pixels.
    libav::ScalerPtr scale(sws_getContext(
        size_.width(), size_.height(), AV_PIX_FMT_RGB24, size_.width(), size_.height(), pixels,
        (h264 ? SWS_BICUBIC : SWS_POINT) | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr));
    if (!out || !packet || !scale) {
        return false;
    }
    out->format = pixels;
    out->width = size_.width();
    out->height = size_.height();
    if (av_frame_get_buffer(out.get(), 0) < 0) {
        return false;
    }
    // The stored picture is the upright one turned back counter-clockwise (QTransform turns clockwise on
    // screen); the player's clockwise turn undoes it.
    const QTransform stored = QTransform().rotate(-rotation_);
    for (int i = 0; i < count; ++i) {
        QImage image = frame(i).transformed(stored).convertToFormat(QImage::Format_RGB888);
        if (image.size() != size_) {
            image = image.scaled(size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        if (av_frame_make_writable(out.get()) < 0) {
            return false;
        }
        const uint8_t* source[1] = {image.constBits()};
        const int sourceStride[1] = {int(image.bytesPerLine())};
        sws_scale(scale.get(), source, sourceStride, 0, size_.height(), out->data, out->linesize);
        out->pts = i;
        if (!drain(codec.get(), format.get(), stream, out.get(), packet.get())) {
            return false;
        }
    }
    return drain(codec.get(), format.get(), stream, nullptr, packet.get()) &&
           av_write_trailer(format.get()) == 0;
}

}  // namespace orvik::test
