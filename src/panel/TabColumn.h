#pragma once

class QScrollArea;
class QVBoxLayout;

namespace orvik::TabColumn {

// Gives a tab's scroll area its see-through column: leading-aligned, 12 points between rows and 8 below the
// last. Returns the column's layout.
QVBoxLayout* install(QScrollArea* area);

}  // namespace orvik::TabColumn
