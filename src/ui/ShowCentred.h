#pragma once

class QWidget;

namespace orvik {

// Shows a top-level window in the middle of the primary screen's usable area (where it is when there is no
// screen), in front, and activates it.
void showCentred(QWidget& window);

}  // namespace orvik
