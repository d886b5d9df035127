#pragma once

#include <QString>
#include <QtGlobal>

namespace orvik {

// A token count as the panel and the settings show it: "999", "12K", "3.4M". From 1,000 on the count is
// rounded as C's printf rounds ("%.0fK", "%.1fM"), so 999,500 reads 1000K and the M starts at 1,000,000.
QString fmtTokens(qint64 n);

}  // namespace orvik
