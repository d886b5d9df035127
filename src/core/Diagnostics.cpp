/*
 * Writes diagnostic text to standard error as UTF-8; both entry points build the complete bytes
 * first and share one write-and-flush step.
 */
#include "core/Diagnostics.h"

#include <cstdio>

namespace orvik::Diagnostics {

namespace {

void writeBytes(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

void line(const char* tag, const QString& text) {
    writeBytes('[' + QByteArray(tag) + "] " + text.toUtf8() + '\n');
}

void write(const QString& text) {
    writeBytes(text.toUtf8());
}

}  // namespace orvik::Diagnostics
