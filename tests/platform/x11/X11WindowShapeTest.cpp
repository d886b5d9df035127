#include <gtest/gtest.h>

#include "platform/x11/X11WindowShape.h"

using namespace orvik;

// An exposure is left out only when the picture was sent after it was reported and draws all of it. Events
// carry the low 16 bits of the request number, so "before" has to hold across the wrap.
TEST(X11Pictures, AnExposureIsCoveredOnlyByAPictureSentAfterItOverAllOfIt) {
    const QRect drawn(10, 20, 100, 50);
    const struct {
        quint16 event;
        QRect exposed;
        quint32 picture;
        bool covered;
    } cases[] = {
        {99, QRect(10, 20, 100, 50), 100, true},        // reported while the shape before the picture ran
        {100, QRect(20, 30, 5, 5), 100, false},         // reported once the picture was drawn
        {101, QRect(20, 30, 5, 5), 100, false},         // after it
        {0xffff, QRect(20, 30, 5, 5), 0x10000, true},   // the picture's number wrapped, the event's not yet
        {0x0001, QRect(20, 30, 5, 5), 0x1ffff, false},  // the event's number wrapped past the picture's
        {0x1234, QRect(20, 30, 5, 5), 0x51235, true},   // many wraps behind: only the low bits count
        {99, QRect(9, 20, 5, 5), 100, false},           // one pixel to the left of the picture
        {99, QRect(100, 60, 11, 10), 100, false},       // past its right and bottom edges
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "event " << c.event << " picture " << c.picture);
        EXPECT_EQ(X11WindowShape::coveredByPicture(c.event, c.exposed, c.picture, drawn), c.covered);
    }
}
