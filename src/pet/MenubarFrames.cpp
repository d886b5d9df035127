/*
 * Produces the small images of a pet's idle animation by looking up the frame files, sampling
 * them, and reducing and enlarging the frames to the size asked for. idle() takes the shortest way
 * open: the images kept in `cache`, then the reduced frames built into the resources, and last a
 * fresh cut that decodes the files. The built frames count only when each sampled file lies in the
 * pet's compiled-in folder, so a user's own frames lead to cut().
 */
#include "pet/MenubarFrames.h"

#include <QHash>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "core/PetFolder.h"
#include "pet/OrvikSprites.h"
#include "platform/Files.h"

namespace orvik::MenubarFrames {

namespace {

// Main thread only, like the status icon that asks.
QHash<QString, QList<QImage>> cache;

}  // namespace

QStringList framePaths(const QString& petId) {
    QStringList files =
        OrvikSprites::diskPNGs(OrvikSprites::diskDir(petId, QStringLiteral("idle"))).value_or(QStringList());
    const auto resources = PetFolder(petId).resourcePath(QStringLiteral("idle"));
    if (files.isEmpty() && resources) {
        files = OrvikSprites::diskPNGs(*resources).value_or(QStringList());
    }
    // diskPNGs() keeps the file system's order, so sorting here makes the sampling and the names
    // given to decodeCut() repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

// The files' names in the pet's compiled-in idle folder; none when there are no files or one lies elsewhere
// (the user's own frames, which were not there when the program was built).
std::optional<QStringList> compiledInNames(const PetFolder& pet, const QStringList& files) {
    const auto folder = pet.resourcePath(QStringLiteral("idle"));
    if (!folder || files.isEmpty()) {
        return std::nullopt;
    }
    QStringList names;
    for (const QString& file : files) {
        // The added slash keeps a sibling such as "idle2/1.png" from passing as part of "idle".
        if (!file.startsWith(*folder + QLatin1Char('/'))) {
            return std::nullopt;
        }
        // The extra 1 drops the slash: folder ".../idle" and file ".../idle/07.png" give "07.png".
        names << file.mid(folder->size() + 1);
    }
    return names;
}

}  // namespace

bool compiledIn(const QString& petId, const QStringList& files) {
    return compiledInNames(PetFolder(petId), files).has_value();
}

std::optional<QList<QImage>> builtCoarse(const QString& petId, const QStringList& files) {
    const PetFolder pet(petId);
    const auto names = compiledInNames(pet, files);
    if (!names) {
        return std::nullopt;
    }
    // A missing resource and a cut that decodeCut() turns down both end as nullopt, and idle()
    // then falls back to the files.
    const auto bytes = pet.readResource(QStringLiteral("idle.cut"));
    return bytes ? decodeCut(*bytes, *names) : std::nullopt;
}

namespace {

QList<QImage> fitted(const QList<QImage>& reduced, double px) {
    QList<QImage> images;
    for (const QImage& image : reduced) {
        images << fit(image, px);
    }
    return images;
}

}  // namespace

QList<QImage> cut(const QStringList& files, double px) {
    return fitted(coarseFrames(readFrames(sample(files))), px);
}

QList<QImage> idle(const QString& petId, double px) {
    if (const auto cached = cache.constFind(petId); cached != cache.constEnd()) {
        return *cached;
    }
    const QStringList files = framePaths(petId);
    // builtCoarse() needs the list already sampled, while cut() takes the full list and samples it
    // itself.
    const auto built = builtCoarse(petId, sample(files));
    const QList<QImage> images = built ? fitted(*built, px) : cut(files, px);
    if (!images.isEmpty()) {
        cache.insert(petId, images);
    }
    return images;
}

QImage contactSheet(const QList<QImage>& frames) {
    // At least one cell, because a QImage of width 0 is null and could not be painted on; three
    // frames give 60 x 20.
    const int cells = std::max<int>(1, int(frames.size()));
    QImage sheet(cells * 20, 20, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::darkGray);
    QPainter painter(&sheet);
    for (int i = 0; i < int(frames.size()); ++i) {
        painter.drawImage(QRectF(1 + 20 * i, 1, 18, 18), frames[i]);
    }
    return sheet;
}

}  // namespace orvik::MenubarFrames
