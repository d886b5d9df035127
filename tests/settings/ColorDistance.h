#pragma once

#include <QColor>
#include <algorithm>
#include <cstdlib>

namespace orvik::test {

// How far apart two colours are: the largest difference of one channel.
inline int colorDistance(QColor a, QColor b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

}  // namespace orvik::test
