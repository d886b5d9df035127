#pragma once

class QWidget;

namespace orvik {

// Takes a widget out of view and out of its parent at once and deletes it once control is back in the event
// loop: a view that rebuilds part of itself may be doing so from a click on a button inside that part, or
// while someone walks the old widgets.
void discardLater(QWidget* widget);

}  // namespace orvik
