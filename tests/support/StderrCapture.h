#pragma once

#include <QByteArray>
#include <QTemporaryFile>

namespace orvik::test {

// Sends everything written to standard error (by stdio, Qt's message handler or a child's inherited
// descriptor) to a temporary file for the life of the object, so a test can check diagnostic lines.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything captured so far.
    QByteArray text() const;

private:
    QTemporaryFile file_;
    int savedFd_ = -1;
};

}  // namespace orvik::test
