#pragma once

#include <QByteArray>
#include <chrono>
#include <thread>

#include "platform/HttpClient.h"

namespace orvik::test {

// Takes a streamed answer's lines slower than loopback sends them, as a busy main thread does, so that more
// always waits for it; counts what it took.
struct SlowLineReader {
    qint64 bytes = 0;
    int lines = 0;

    HttpClient::LineHandler handler() {
        return [this](int, const QByteArray& line) {
            bytes += line.size() + 1;
            if (++lines % 25 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return true;
        };
    }
};

}  // namespace orvik::test
