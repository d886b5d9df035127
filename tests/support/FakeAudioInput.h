#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/AudioInput.h"

namespace orvik::test {

// A microphone driven by the test: installs itself as the shared input for its lifetime. Samples and a
// break-off reach the capture that is running, if any.
class FakeAudioInput final : public AudioInput {
public:
    FakeAudioInput();
    ~FakeAudioInput() override;
    FakeAudioInput(const FakeAudioInput&) = delete;
    FakeAudioInput& operator=(const FakeAudioInput&) = delete;

    bool hasDevice() override { return device; }
    std::unique_ptr<AudioCapture> start(const Format& format, Sinks sinks) override;

    // Hands samples to the running capture; false when none runs.
    bool feed(const QByteArray& pcm);
    // The running capture breaks off with `description`; false when none runs.
    bool breakOff(const QString& description);
    bool capturing() const { return live_ != nullptr; }

    bool device = true;    // whether there is an input device
    bool refuses = false;  // whether start() fails
    int starts = 0;        // captures started
    Format lastFormat;

private:
    class Capture;
    Capture* live_ = nullptr;
};

}  // namespace orvik::test
