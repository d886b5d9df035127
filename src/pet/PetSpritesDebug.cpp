/*
 * Produces the texts of two developer modes: a table of frame counts per set, and the result line
 * for a menu-bar contact sheet written to disk. Both return their text instead of printing it.
 */
#include "pet/PetSpritesDebug.h"

#include <QBuffer>
#include <QFile>
#include <QStringList>

#include "pet/MenubarFrames.h"
#include "pet/OrvikSprites.h"
#include "pet/PetFrameLibrary.h"

namespace orvik::PetSpritesDebug {

QString report(const QString& persona) {
    PetFrameLibrary library;
    QStringList lines{QStringLiteral("persona=") + persona};
    // The five default sets first, in their fixed order, then any other set the pet has.
    QStringList sets = OrvikSprites::defaultFrameSetNames();
    for (const QString& name : OrvikSprites::availableStateNames(persona)) {
        if (!sets.contains(name)) {
            sets << name;
        }
    }
    for (const QString& set : sets) {
        // A directory without a PNG list counts as 0. The two numbers are gathered separately, the
        // file list here and the library's textures below, so a difference between them shows up
        // in the line.
        const qsizetype disk =
            OrvikSprites::diskPNGs(OrvikSprites::diskDir(persona, set)).value_or(QStringList()).size();
        const qsizetype textures = library.frames(persona, set).size();
        lines << QStringLiteral("  %1: %2 frames (disk=%3)").arg(set).arg(textures).arg(disk);
    }
    return lines.join(QLatin1Char('\n'));
}

QString framesModeOutput(const QString& persona) {
    return QStringLiteral("[FRAMES]\n") + report(persona) + QLatin1Char('\n');
}

ModeReport menubarModeOutput(const QString& petId, const QString& outputPath) {
    const QList<QImage> frames = MenubarFrames::idle(petId, 18);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoding goes to memory first, so a failure here returns before the output file is opened or
    // truncated.
    if (!MenubarFrames::contactSheet(frames).save(&buffer, "PNG")) {
        return {QString(), false};
    }
    QFile file(outputPath);
    // QFile buffers its writes, so a full disk may only show at the flush; without it such a
    // failure could be reported as success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(png) != png.size() ||
        !file.flush()) {
        return {QStringLiteral("[MENUBAR] could not write %1: %2\n").arg(outputPath, file.errorString()),
                false};
    }
    // A pet without frames still gets its empty strip, but the mode made nothing of it.
    return {QStringLiteral("[MENUBAR] %1 frames → %2\n").arg(frames.size()).arg(outputPath),
            !frames.isEmpty()};
}

}  // namespace orvik::PetSpritesDebug
