#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orvik::LoadableModule {

// Our own shared modules, opened when a feature first needs them rather than at the start of the program:
// FFmpeg and OpenCV pull in about a hundred shared libraries (codecs, BLAS, image formats) whose loading and
// relocation cost more CPU than the whole idle program otherwise uses, for features most runs never touch.
//
// A module is looked for in the installed program's module folder (beside `bin/`, or the program's own folder
// for a program installed there) and then, by a program that runs from the build tree, in the build folder it
// was built in; nothing from the environment or the working folder is ever loaded. A build folder may be gone
// and made again by anyone, and an installed program never looks there. A module file, or the folder it lies
// in, that another user owns or may write is refused: whoever can change it runs their code as this user.

// The entry point `symbol` of the module file `fileName` ("liborvik-ffmpeg.so"), the module opened once and
// kept for the life of the process. Null when no module by that name loads or it lacks the symbol, with the
// reason in `why`; the first failure is said on standard error. Safe from any thread; the first call blocks
// while the libraries load.
void* entry(const QString& fileName, const char* symbol, QString* why = nullptr);

// The folders searched, in order: by this program, and by the program at `program` (its absolute path).
QStringList searchPath();
QStringList searchPath(const QString& program);

// Why the file at `path` is not to be loaded or run: it or its folder (after links) belongs to another user
// than this one and root, or its group or others may write it, or it cannot be looked at. None when it may.
std::optional<QString> distrusted(const QString& path);

// The module file at `path` opened, when distrusted() says nothing against it; else null, with the reason
// in `why` and said on standard error.
void* open(const QString& path, QString* why = nullptr);

// Says once on standard error that the module was built for another version of its interface.
void refuse(const QString& fileName);

// The instance a module offers through its entry point: a function that takes the version of `Interface` the
// caller was built with and gives the module's instance, or null when the module was built for another
// version (an installed module left from another build is refused rather than called wrongly).
template <typename Interface>
const Interface* instance(const QString& fileName, const char* symbol, int version) {
    using Entry = const Interface* (*)(int);
    const auto make = reinterpret_cast<Entry>(entry(fileName, symbol));
    const Interface* made = make ? make(version) : nullptr;
    if (make && !made) {
        refuse(fileName);
    }
    return made;
}

// instance() of an interface that names its module (kFile, kEntry, kVersion), asked for once and kept.
template <typename Interface>
const Interface* kept() {
    static const Interface* const made =
        instance<Interface>(QString::fromLatin1(Interface::kFile), Interface::kEntry, Interface::kVersion);
    return made;
}

}  // namespace orvik::LoadableModule
