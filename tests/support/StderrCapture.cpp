/*
 * Swaps the standard error descriptor for a temporary file's and puts the saved one back at the
 * end. Flushing before each switch keeps buffered text on its own side.
 */
#include "StderrCapture.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace orvik::test {

StderrCapture::StderrCapture() {
    if (!file_.open()) {
        std::fprintf(stderr, "StderrCapture: cannot create a temporary file\n");
        std::abort();
    }
    std::fflush(stderr);
    savedFd_ = ::dup(STDERR_FILENO);
    if (savedFd_ < 0 || ::dup2(int(file_.handle()), STDERR_FILENO) < 0) {
        std::fprintf(stderr, "StderrCapture: cannot redirect standard error\n");
        std::abort();
    }
}

StderrCapture::~StderrCapture() {
    std::fflush(stderr);
    ::dup2(savedFd_, STDERR_FILENO);
    ::close(savedFd_);
}

QByteArray StderrCapture::text() const {
    std::fflush(stderr);
    // A second handle has its own offset, so reading does not move the writers' position.
    QFile reader(file_.fileName());
    return reader.open(QIODevice::ReadOnly) ? reader.readAll() : QByteArray();
}

}  // namespace orvik::test
