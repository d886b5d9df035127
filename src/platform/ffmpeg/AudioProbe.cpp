#include "platform/ffmpeg/AudioProbe.h"

#include "platform/ffmpeg/EncodedAudio.h"
#include "platform/ffmpeg/LibavPtr.h"

namespace orvik::AudioProbe {

namespace {

// Enough for a decoder to put out its first frame; a clip that needs more is not worth the wait.
constexpr int kMaxPackets = 64;

}  // namespace

bool decodes(const QByteArray& bytes) {
    EncodedAudio input(bytes);
    const libav::FramePtr frame(av_frame_alloc());
    return input.isOpen() && frame && input.nextFrame(frame.get(), kMaxPackets);
}

}  // namespace orvik::AudioProbe
