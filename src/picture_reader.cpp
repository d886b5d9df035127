// The picture reader: decodes one picture file from outside for platform/ImageFile, which runs it under an
// address-space and CPU-time limit and a limit on the size of the file it writes.
//
//   orvik-picture-reader <picture> <out> <allocation limit in MB>
//
// Decodes within the image reader's allocation limit of the program that asked (QImageReader's), writes the
// picture to <out> as ImageFile::writePacked() lays it out and exits 0; exits 1 when the picture cannot be
// read.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QString>

#include "platform/ImageFile.h"

int main(int argc, char** argv) {
    // Every thread's own malloc arena reserves 64 MB of address space, which the limit counts.
    mallopt(M_ARENA_MAX, 2);
    // The decoders' complaints about a damaged file go nowhere: nobody reads them, and a hostile file could
    // make them endless.
    if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    const QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool limited = false;
    const int limitMb = arguments.value(3).toInt(&limited);
    if (arguments.size() != 4 || !limited) {
        return 2;
    }
    QImageReader::setAllocationLimit(limitMb);
    const std::optional<orvik::ImageFile::Picture> picture = orvik::ImageFile::readHere(arguments[1]);
    if (!picture) {
        return 1;
    }
    QFile out(arguments[2]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !orvik::ImageFile::writePacked(*picture, out) || !out.flush()) {
        return 1;
    }
    return 0;
}
