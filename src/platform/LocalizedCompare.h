#pragma once

#include <QStringView>

namespace orvik {

// The order a file browser shows names in: runs of ASCII digits compare by their numeric value, the text
// between them by the user's locale without regard to case. Answers <0, 0 or >0. Names that differ only in
// case or in leading zeros compare equal, so a stable sort keeps their order.
int localizedStandardCompare(QStringView a, QStringView b);

}  // namespace orvik
