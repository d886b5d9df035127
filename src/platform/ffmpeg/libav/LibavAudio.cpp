/*
 * Turns encoded audio bytes held in memory into interleaved 16-bit PCM at the caller's rate and
 * channel count, or just tests whether they decode at all. Both entry points pull frames from an
 * EncodedAudio. For PCM each frame goes through one Converter, which appends to the clip's sample
 * buffer, and the converter must be finished after the last frame or the samples it still holds
 * are lost.
 */
#include "platform/ffmpeg/libav/Libav.h"

#include <memory>

#include "platform/ffmpeg/libav/EncodedAudio.h"
#include "platform/ffmpeg/libav/LibavPtr.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace orvik::libav {

namespace {

struct ResamplerFree {
    void operator()(SwrContext* ctx) const { swr_free(&ctx); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFree>;

constexpr int kBytesPerSample = 2;
// Enough for a decoder to put out its first frame; a clip that needs more is not worth the wait.
constexpr int kMaxProbePackets = 64;

// The decoded frames converted one after another into the wanted format. A frame whose rate, layout or sample
// format differs from the one before starts a new converter.
class Converter {
public:
    Converter(int sampleRate, int channels) : rate_(sampleRate), channels_(channels) {
        av_channel_layout_default(&layout_, channels);
    }
    // Both layouts start zeroed, so releasing them is valid even when no frame ever arrived.
    ~Converter() {
        av_channel_layout_uninit(&layout_);
        av_channel_layout_uninit(&inLayout_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // False when the frame cannot be converted or the clip grows too long.
    bool add(const AVFrame* frame, QByteArray& out, QString& why) {
        // The first frame also takes the restart path, because there is no converter yet.
        if (!fits(frame) && !restart(frame, out, why)) {
            return false;
        }
        // Planar audio with more channels than the frame's fixed `data` array holds has its
        // further planes only in `extended_data`.
        const uint8_t** in = const_cast<const uint8_t**>(frame->extended_data);
        return convert(in, frame->nb_samples, out, why);
    }

    // What the converter still holds.
    bool finish(QByteArray& out, QString& why) { return !swr_ || convert(nullptr, 0, out, why); }

private:
    bool fits(const AVFrame* frame) const {
        return swr_ && frame->format == inFormat_ && frame->sample_rate == inRate_ &&
               av_channel_layout_compare(&frame->ch_layout, &inLayout_) == 0;
    }

    // Drains the old converter before dropping it, so a change of format in mid-clip loses no
    // delayed samples. On failure `swr_` stays empty or keeps the old converter, and the caller
    // gives up on the clip.
    bool restart(const AVFrame* frame, QByteArray& out, QString& why) {
        if (!finish(out, why)) {
            return false;
        }
        swr_.reset();
        av_channel_layout_uninit(&inLayout_);
        if (av_channel_layout_copy(&inLayout_, &frame->ch_layout) < 0) {
            why = QStringLiteral("unusable channel layout");
            return false;
        }
        // A stream that names no layout, only a count, is taken in the count's usual order.
        if (inLayout_.order == AV_CHANNEL_ORDER_UNSPEC) {
            // The count is saved first because uninit zeroes the layout.
            const int count = inLayout_.nb_channels;
            av_channel_layout_uninit(&inLayout_);
            av_channel_layout_default(&inLayout_, count);
        }
        inFormat_ = frame->format;
        inRate_ = frame->sample_rate;
        SwrContext* ctx = nullptr;
        if (inRate_ <= 0 ||
            swr_alloc_set_opts2(&ctx, &layout_, AV_SAMPLE_FMT_S16, rate_, &inLayout_,
                                AVSampleFormat(inFormat_), inRate_, 0, nullptr) < 0 ||
            swr_init(ctx) < 0) {
            // `swr_` does not own the context yet, so it is freed by hand; a null one is accepted.
            swr_free(&ctx);
            why = QStringLiteral("cannot convert the audio to 16-bit PCM");
            return false;
        }
        swr_.reset(ctx);
        return true;
    }

    // Appends the converted samples to `out`. A null `in` with a count of 0 drains what the
    // resampler has buffered.
    bool convert(const uint8_t** in, int count, QByteArray& out, QString& why) {
        // An upper bound that includes samples buffered from earlier calls, not the exact output.
        const int room = swr_get_out_samples(swr_.get(), count);
        if (room < 0) {
            why = QStringLiteral("cannot convert the audio to 16-bit PCM");
            return false;
        }
        if (room == 0) {
            return true;
        }
        const qint64 frameBytes = qint64(channels_) * kBytesPerSample;
        // Tested on the upper bound before the buffer grows, so memory stays within the limit.
        if (out.size() + room * frameBytes > PcmDecoder::kMaxPcmBytes) {
            why = QStringLiteral("the clip is too long");
            return false;
        }
        const qsizetype start = out.size();
        out.resize(start + room * frameBytes);
        auto* dest = reinterpret_cast<uint8_t*>(out.data() + start);
        const int made = swr_convert(swr_.get(), &dest, room, in, count);
        if (made < 0) {
            out.resize(start);
            why = QStringLiteral("cannot convert the audio to 16-bit PCM");
            return false;
        }
        // Cuts off the unused room. In stereo a frame is 4 bytes: with room for 1040 and 1024
        // made, the buffer grew by 4160 bytes and keeps 4096.
        out.resize(start + made * frameBytes);
        return true;
    }

    int rate_;
    int channels_;
    AVChannelLayout layout_{};
    AVChannelLayout inLayout_{};
    int inFormat_ = -1;
    int inRate_ = 0;
    ResamplerPtr swr_;
};

}  // namespace

bool audioDecodes(const QByteArray& bytes) {
    EncodedAudio input(bytes);
    const libav::FramePtr frame(av_frame_alloc());
    return input.isOpen() && frame && input.nextFrame(frame.get(), kMaxProbePackets);
}

// `why` may be null and is written only on failure.
std::optional<PcmClip> decodePcm(const QByteArray& bytes, int sampleRate, int channels, QString* why) {
    QString reason;
    const auto fail = [&](QString text) -> std::optional<PcmClip> {
        if (why) {
            *why = std::move(text);
        }
        return std::nullopt;
    };
    if (sampleRate <= 0 || channels < 1 || channels > 8) {
        return fail(QStringLiteral("unusable output format"));
    }
    EncodedAudio input(bytes);
    const libav::FramePtr frame(av_frame_alloc());
    if (!input.isOpen() || !frame) {
        return fail(QStringLiteral("not audio"));
    }
    PcmClip clip{QByteArray(), sampleRate, channels};
    Converter converter(sampleRate, channels);
    bool any = false;
    // A read failure ends this loop just as the end of the audio does, so the frames decoded
    // before it still make a clip.
    while (input.nextFrame(frame.get())) {
        any = true;
        const bool added = converter.add(frame.get(), clip.samples, reason);
        av_frame_unref(frame.get());
        if (!added) {
            return fail(reason);
        }
    }
    if (!converter.finish(clip.samples, reason)) {
        return fail(reason);
    }
    // A frame can decode yet leave no samples, so a returned clip is never empty.
    if (!any || clip.samples.isEmpty()) {
        return fail(QStringLiteral("no decodable audio"));
    }
    return clip;
}

}  // namespace orvik::libav
