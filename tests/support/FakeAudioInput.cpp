/*
 * Stands in for the microphone by handing out captures whose callbacks the test triggers. start()
 * wraps the caller's sinks in a capture, which registers itself in live_; feed() and breakOff()
 * then call those sinks directly, on the caller's stack.
 */
#include "support/FakeAudioInput.h"

namespace orvik::test {

class FakeAudioInput::Capture final : public AudioCapture {
public:
    Capture(FakeAudioInput& owner, Sinks sinks) : owner_(owner), sinks(std::move(sinks)) {
        owner_.live_ = this;
    }
    ~Capture() override {
        // A newer capture may have taken the slot already; destroying the older one must not
        // unregister it.
        if (owner_.live_ == this) {
            owner_.live_ = nullptr;
        }
    }

private:
    FakeAudioInput& owner_;

public:
    Sinks sinks;
};

FakeAudioInput::FakeAudioInput() {
    AudioInput::setShared(this);
}

FakeAudioInput::~FakeAudioInput() {
    AudioInput::setShared(nullptr);
}

std::unique_ptr<AudioCapture> FakeAudioInput::start(const Format& format, Sinks sinks) {
    // Recorded before the refusal check, so a refused start still shows the format asked for,
    // while `starts` stays unchanged.
    lastFormat = format;
    if (!device || refuses) {
        return nullptr;
    }
    ++starts;
    return std::make_unique<Capture>(*this, std::move(sinks));
}

bool FakeAudioInput::feed(const QByteArray& pcm) {
    if (!live_ || !live_->sinks.data) {
        return false;
    }
    live_->sinks.data(pcm);
    return true;
}

bool FakeAudioInput::breakOff(const QString& description) {
    if (!live_ || !live_->sinks.failed) {
        return false;
    }
    // The capture stays registered after a failure; capturing() turns false only when its owner
    // destroys it.
    live_->sinks.failed(description);
    return true;
}

}  // namespace orvik::test
