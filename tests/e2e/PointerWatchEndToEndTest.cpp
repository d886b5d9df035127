// The watch of every pointer press on the display, the panel's way of hearing a click in another program, on
// a virtual display: stopped while presses it has not read yet are on their way, and started again, it hears
// only what comes after.

#include <gtest/gtest.h>

#include "Harness.h"

namespace {

using namespace orvik::e2e;

}  // namespace

// Under load the panel can close through the toolkit's own press on the pet before the watch has read that
// press; when the panel opened again the watch took the old press for a new one on the tray icon, and closed
// the panel it had just opened.
TEST(PointerWatchEndToEnd, APressFromBeforeItStoppedIsNotHeardOnceItStartsAgain) {
    Sandbox sandbox;
    ORVIK_START_DISPLAY(sandbox, x);
    Child probe(QProcess::SeparateChannels);
    ASSERT_TRUE(probe.start(QStringLiteral(WATCH_PROBE),
                            {QStringLiteral("restart"), QStringLiteral(POINTER_PROBE), QStringLiteral("200"),
                             QStringLiteral("150")},
                            sandbox.env(x.display())));
    const auto heard = probe.finish(kLineMs);
    ASSERT_TRUE(heard) << probe.errors().toStdString();
    EXPECT_EQ(heard->toStdString(), "pressed 3\nreleased 3");
}
