#include <gtest/gtest.h>

#include "platform/multimedia/qt/QtAudioInput.h"

using namespace orvik;

// Build machines have no microphone: the back-end must say so, and a start must come back empty rather than
// hang or crash. With a device, a capture starts and stops again when dropped.
TEST(QtAudioInput, StartsOnlyWithADevice) {
    QtAudioInput input;
    bool failed = false;
    auto capture = input.start(AudioInput::Format{44100, 1}, {{}, [&](const QString&) { failed = true; }});
    if (input.hasDevice()) {
        EXPECT_NE(capture, nullptr);
    } else {
        EXPECT_EQ(capture, nullptr);
    }
    capture.reset();
    EXPECT_FALSE(failed);
}
