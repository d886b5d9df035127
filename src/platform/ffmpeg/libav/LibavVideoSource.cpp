#include "platform/ffmpeg/libav/Libav.h"

#include "platform/ffmpeg/libav/LibavPtr.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace orvik {

namespace {

// Every name the mov demuxer answers to; anything else (a playlist, a concat list, a page) is refused.
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2";
// Larger frames than any clip a video model renders; it bounds one decoded frame's memory.
constexpr int64_t kMaxPixels = 4096 * 4096;
constexpr AVRational kRequestUnit{1, 600};
// Pixels the converter's output rows are padded to: a multiple of every block its SIMD code writes at once.
constexpr int kRowBlock = 64;

// The library's own messages would mix with our tagged lines on standard error; a failure is our answer.
void quietLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

int interruptWhenLate(void* opaque) {
    return static_cast<const QDeadlineTimer*>(opaque)->hasExpired() ? 1 : 0;
}

// Counter-clockwise quarter turns, from the stream's display matrix.
int quarterTurns(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (data == nullptr || size < sizeof(int32_t) * 9) {
        return 0;
    }
    const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t*>(data));
    if (!std::isfinite(degrees)) {
        return 0;
    }
    return int(((std::lround(degrees / 90.0) % 4) + 4) % 4);
}

struct State {
    QDeadlineTimer deadline;
    std::chrono::milliseconds timeLimit;
    libav::FormatPtr format;
    libav::CodecPtr codec;
    libav::ScalerPtr scale;
    int streamIndex = -1;
    AVRational timeBase{0, 1};
    int turns = 0;
    double duration = std::nan("");
    bool consumed = false;

    bool open(const QString& path);
    std::optional<QImage> convert(const AVFrame* frame, int maxSide);
};

bool State::open(const QString& path) {
    const QFileInfo info(path);
    // A fifo or device would block or never end; a huge file is no clip.
    if (!info.isFile() || info.size() > VideoFrameReader::kMaxFileBytes) {
        return false;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        return false;
    }
    raw->interrupt_callback.callback = interruptWhenLate;
    raw->interrupt_callback.opaque = &deadline;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kFormats, 0);
    // Spelled as a file URL so that no part of the name can ever be read as another protocol.
    const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
    const int opened = avformat_open_input(&raw, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        return false;  // avformat_open_input frees the context on failure
    }
    format.reset(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        return false;
    }
    const AVCodec* decoder = nullptr;
    streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (streamIndex < 0 || decoder == nullptr) {
        return false;
    }
    const AVStream* stream = format->streams[streamIndex];
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) {
        return false;
    }
    codec->max_pixels = kMaxPixels;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return false;
    }
    timeBase = stream->time_base;
    turns = quarterTurns(stream);
    if (format->duration != AV_NOPTS_VALUE) {
        duration = double(format->duration) / AV_TIME_BASE;
    } else if (stream->duration != AV_NOPTS_VALUE) {
        duration = double(stream->duration) * av_q2d(stream->time_base);
    }
    return true;
}

std::optional<QImage> State::convert(const AVFrame* frame, int maxSide) {
    const int width = frame->width;
    const int height = frame->height;
    if (width < 1 || height < 1) {
        return std::nullopt;
    }
    // The size is chosen upright; a quarter turn swaps the stored sides.
    const bool sideways = turns % 2 == 1;
    const int uprightWidth = sideways ? height : width;
    const int uprightHeight = sideways ? width : height;
    int outWidth = uprightWidth;
    int outHeight = uprightHeight;
    if (maxSide > 0 && std::max(uprightWidth, uprightHeight) > maxSide) {
        const double factor = double(maxSide) / std::max(uprightWidth, uprightHeight);
        outWidth = std::max(1, int(std::lround(uprightWidth * factor)));
        outHeight = std::max(1, int(std::lround(uprightHeight * factor)));
    }
    if (sideways) {
        std::swap(outWidth, outHeight);
    }
    const bool shrinking = outWidth < width || outHeight < height;
    scale.reset(sws_getCachedContext(scale.release(), width, height, AVPixelFormat(frame->format), outWidth,
                                     outHeight, AV_PIX_FMT_RGBA, shrinking ? SWS_AREA : SWS_BICUBIC, nullptr,
                                     nullptr, nullptr));
    if (!scale) {
        return std::nullopt;
    }
    const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    sws_setColorspaceDetails(scale.get(), sws_getCoefficients(space), frame->color_range == AVCOL_RANGE_JPEG,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    // The converter's SIMD code writes whole blocks of pixels, past the end of a row whose width is not a
    // multiple of the block (for 4:2:0 to RGBA at full size on x86, up to 32 bytes past a 200, 360 or 1080
    // pixel row): a picture sized to the pixels would have its last row run past its end into the heap.
    // So it converts into rows padded to a whole number of blocks, with a spare row below, and the still is
    // the picture over those rows, which it owns.
    const qsizetype stride = qsizetype((outWidth + kRowBlock - 1) / kRowBlock) * kRowBlock * 4;
    auto* rows = static_cast<uchar*>(std::malloc(size_t(stride) * size_t(outHeight + 1)));
    if (rows == nullptr) {
        return std::nullopt;
    }
    // A clip without alpha is opaque, where straight and premultiplied colour are the same bytes: marked
    // premultiplied, the still is what the keying reads, with no conversion.
    const AVPixFmtDescriptor* source = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    const bool opaque = source != nullptr && (source->flags & AV_PIX_FMT_FLAG_ALPHA) == 0;
    QImage image(
        rows, outWidth, outHeight, stride,
        opaque ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888,
        [](void* owned) { std::free(owned); }, rows);
    if (image.isNull()) {
        std::free(rows);
        return std::nullopt;
    }
    uint8_t* target[1] = {rows};
    const int targetStride[1] = {int(stride)};
    if (sws_scale(scale.get(), frame->data, frame->linesize, 0, height, target, targetStride) != outHeight) {
        return std::nullopt;
    }
    if (turns != 0) {
        // QTransform turns clockwise on screen; the matrix asks for counter-clockwise turns.
        image = image.transformed(QTransform().rotate(-90.0 * turns));
    }
    return image;
}

class LibavVideoSource final : public VideoSource {
public:
    LibavVideoSource(const QString& path, std::chrono::milliseconds timeLimit) {
        quietLibrary();
        s_.timeLimit = timeLimit;
        s_.deadline = QDeadlineTimer(timeLimit);
        if (!s_.open(path)) {
            s_.codec.reset();
            s_.format.reset();
            s_.duration = std::nan("");
        }
    }

    bool isOpen() const override { return s_.codec != nullptr; }
    double duration() const override { return s_.duration; }
    void read(const QList<double>& seconds, int maxSide, const VideoFrameReader::Sink& sink) override;

private:
    State s_;
};

void LibavVideoSource::read(const QList<double>& seconds, int maxSide, const VideoFrameReader::Sink& sink) {
    // A clip without a length has no times to ask for.
    if (!isOpen() || !(s_.duration > 0)) {
        return;
    }
    // Requests in time order, each as a whole number of 1/600 s.
    std::vector<std::pair<int64_t, qsizetype>> pending;
    for (qsizetype i = 0; i < seconds.size(); ++i) {
        if (std::isfinite(seconds[i])) {
            pending.emplace_back(std::llround(seconds[i] * 600.0), i);
        }
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (pending.empty()) {
        return;
    }
    State& s = s_;
    s.deadline = QDeadlineTimer(s.timeLimit);
    if (s.consumed) {
        // A later read starts over from the beginning.
        if (avformat_seek_file(s.format.get(), -1, std::numeric_limits<int64_t>::min(), 0, 0, 0) < 0) {
            return;
        }
        avcodec_flush_buffers(s.codec.get());
    }
    s.consumed = true;

    size_t next = 0;
    libav::FramePtr shown(av_frame_alloc());    // the last frame whose time has come
    libav::FramePtr decoded(av_frame_alloc());  // the frame just out of the decoder
    libav::PacketPtr packet(av_packet_alloc());
    if (!shown || !decoded || !packet) {
        return;
    }
    bool haveShown = false;
    auto answer = [&](const AVFrame* frame, int64_t until) {
        // One conversion serves every request that lands on the same frame.
        std::optional<QImage> still;
        while (next < pending.size() && pending[next].first < until) {
            if (!still) {
                still = s.convert(frame, maxSide);
                if (!still) {
                    still = QImage();
                }
            }
            if (!still->isNull()) {
                // The limit bounds the reader's own work; what the caller does with a still does not count.
                QElapsedTimer inSink;
                inSink.start();
                sink(pending[next].second, *still);
                s.deadline = QDeadlineTimer(std::chrono::nanoseconds(
                    std::max<qint64>(0, s.deadline.remainingTimeNSecs()) + inSink.nsecsElapsed()));
            }
            ++next;
        }
    };
    auto take = [&]() {
        const int64_t pts = decoded->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            // Requests strictly before this frame belong to the frame shown before it, or to this one when
            // it is the first.
            const AVFrame* before = haveShown ? shown.get() : decoded.get();
            const int64_t requestUnits = av_rescale_q_rnd(pts, s.timeBase, kRequestUnit,
                                                          AVRounding(AV_ROUND_UP | AV_ROUND_PASS_MINMAX));
            // A request r is before the frame when r/600 < pts·tb, i.e. r < ceil(pts·tb·600).
            answer(before, requestUnits);
        }
        av_frame_unref(shown.get());
        av_frame_move_ref(shown.get(), decoded.get());
        haveShown = true;
    };
    auto receiveAll = [&]() -> bool {
        for (;;) {
            const int got = avcodec_receive_frame(s.codec.get(), decoded.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                return true;
            }
            if (got < 0) {
                return false;
            }
            take();
            if (next == pending.size()) {
                return false;
            }
        }
    };

    bool decoding = true;
    while (decoding && next < pending.size() && !s.deadline.hasExpired()) {
        const int readResult = av_read_frame(s.format.get(), packet.get());
        if (readResult < 0) {
            break;
        }
        if (packet->stream_index == s.streamIndex) {
            // A broken packet costs only its own frame.
            (void)avcodec_send_packet(s.codec.get(), packet.get());
            decoding = receiveAll();
        }
        av_packet_unref(packet.get());
    }
    if (next < pending.size() && !s.deadline.hasExpired() &&
        avcodec_send_packet(s.codec.get(), nullptr) >= 0) {
        (void)receiveAll();
    }
    if (haveShown && !s.deadline.hasExpired()) {
        // After the last frame every remaining time shows that frame.
        answer(shown.get(), std::numeric_limits<int64_t>::max());
    }
}

}  // namespace

std::unique_ptr<VideoSource> libav::openVideo(const QString& path, std::chrono::milliseconds timeLimit) {
    return std::make_unique<LibavVideoSource>(path, timeLimit);
}

}  // namespace orvik
