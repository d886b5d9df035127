#pragma once

#include <QByteArray>
#include <algorithm>

namespace orvik::test {

// Exactly `bytes` of log lines that hold no reader's needle: what a long session holds between the lines that
// matter.
inline QByteArray fillerLines(int bytes) {
    QByteArray text;
    for (; bytes > 0; bytes -= 1000) {
        text += QByteArray(std::min(bytes, 1000) - 1, 'f') + "\n";
    }
    return text;
}

}  // namespace orvik::test
