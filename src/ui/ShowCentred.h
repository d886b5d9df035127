#pragma once

class QWidget;

namespace orvik {

// Shows a top-level window in the middle of the usable area of the screen under the mouse pointer (the
// primary screen when none is; where it is without a screen), in front, and activates it.
void showCentred(QWidget& window);

}  // namespace orvik
