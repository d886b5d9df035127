#include "pet/OrvikSprites.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <numeric>

#include "core/PetFolder.h"
#include "pet/BakeLock.h"
#include "pet/PetPackStore.h"
#include "platform/Files.h"
#include "platform/LocalizedCompare.h"
#include "platform/OrvikHome.h"

namespace orvik::OrvikSprites {

namespace {

const QString kBuiltInPet = QStringLiteral("orvik");
const QString kIdle = QStringLiteral("idle");
const QRectF kUnitRect(0, 0, 1, 1);

// The suffix is what follows the last dot, compared with case: "a.b.png" counts, "a.PNG" does not.
bool isPng(const QString& name) {
    return QFileInfo(name).suffix() == QLatin1String("png");
}

// Every entry of a folder, hidden ones included, in the order the file system lists them.
std::optional<QStringList> listFolder(const QString& dir) {
    // An empty path has to be turned away here, since QDir would take it for the current
    // directory; diskDir() and resourceDir() return one when they have no folder to offer.
    if (dir.isEmpty()) {
        return std::nullopt;
    }
    const QDir folder(dir);
    if (!folder.exists() || !folder.isReadable()) {
        return std::nullopt;
    }
    return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDir::Unsorted);
}

// A dot name is never a frame set: a bake stages a set's frames in ".<set>.baking" (and, on a file system
// that cannot exchange two folders, sets the old ones aside in ".<set>.baking.replaced"), which a bake cut
// short leaves behind full of frames.
bool isFrameSetName(const QString& name) {
    return !name.startsWith(QLatin1Char('.'));
}

QString resourceDir(const QString& personaId, const QString& frameSet) {
    return PetFolder(personaId).resourcePath(frameSet).value_or(QString());
}

QStringList resourcePNGs(const QString& personaId, const QString& frameSet) {
    return diskPNGs(resourceDir(personaId, frameSet)).value_or(QStringList());
}

// Frame sets among the application's resources for the pet (folders holding a PNG), in listing order.
QStringList resourceFrameSets(const QString& personaId) {
    const PetFolder pet(personaId);
    // Checked first because the id is put into the path by hand below.
    if (!pet.isSafe()) {
        return {};
    }
    const QString root = PetFolder::resources() + QStringLiteral("/pets/") + personaId;
    QStringList names;
    for (const QString& name : listFolder(root).value_or(QStringList())) {
        // This also drops plain files, which cannot be listed as folders.
        if (diskPNGs(resourceDir(personaId, name))) {
            names << name;
        }
    }
    return names;
}

// Folders of the pet's data folder that hold at least one PNG, in listing order; none when it cannot be
// listed.
std::optional<QStringList> diskFrameSetFolders(const QString& personaId) {
    const auto petDir = OrvikHome::petDir(personaId);
    if (!petDir) {
        return std::nullopt;
    }
    const auto entries = listFolder(*petDir);
    if (!entries) {
        return std::nullopt;
    }
    QStringList names;
    for (const QString& name : *entries) {
        const QString path = *petDir + QLatin1Char('/') + name;
        if (isFrameSetName(name) && QFileInfo(path).isDir() && diskPNGs(path)) {
            names << name;
        }
    }
    return names;
}

// The number a frame name stands for: "007" gives 7 and "-2" gives -2. The pattern is needed
// because toLongLong() alone would also accept surrounding white space. Digits too many for 64
// bits give nullopt, so such a name is compared as text.
std::optional<qint64> wholeNumber(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(name).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = name.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

}  // namespace

const QStringList& defaultFrameSetNames() {
    static const QStringList names = {QStringLiteral("idle"), QStringLiteral("celebrate"),
                                      QStringLiteral("alert"), QStringLiteral("sleep"),
                                      QStringLiteral("greet")};
    return names;
}

// An action with one of these tags counts as looping in anyAvailableState() even when its own loop
// flag is off.
const QStringList& loopTags() {
    static const QStringList tags = {QStringLiteral("loop"), QStringLiteral("idle"), QStringLiteral("sleep"),
                                     QStringLiteral("low_energy")};
    return tags;
}

QString diskDir(const QString& personaId, const QString& frameSet) {
    if (!isFrameSetName(frameSet)) {
        return {};
    }
    return OrvikHome::petFile(personaId, frameSet).value_or(QString());
}

// The PNG files directly in the folder, as full paths in listing order. The result is never an
// empty list: a folder without PNGs gives nullopt just like one that cannot be listed. Callers
// that need a fixed order must sort.
std::optional<QStringList> diskPNGs(const QString& dir) {
    const auto entries = listFolder(dir);
    if (!entries) {
        return std::nullopt;
    }
    QStringList files;
    for (const QString& name : *entries) {
        if (isPng(name)) {
            files << dir + QLatin1Char('/') + name;
        }
    }
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files;
}

// Picks the frames of one set on disk to stand in for idle. Sets that the pack loops come first,
// in the pack's order, rules before actions; after them comes the first folder by name that holds
// a PNG. Resources are not searched, so nullopt leaves that step to the caller.
std::optional<QStringList> anyAvailableState(const QString& pet) {
    const auto petDir = OrvikHome::petDir(pet);
    if (!petDir) {
        return std::nullopt;
    }
    if (const auto pack = PetPackStore::load(pet)) {
        QStringList candidates;
        for (const auto& rule : pack->loops) {
            candidates << pack->frameSet(rule.action);
        }
        for (const auto& action : pack->actions) {
            const bool looping =
                action.loop || std::any_of(action.tags.begin(), action.tags.end(),
                                           [](const QString& t) { return loopTags().contains(t); });
            if (looping) {
                // An action without a frame set of its own uses the folder named after its id.
                candidates << (action.frameSet.isEmpty() ? action.id : action.frameSet);
            }
        }
        // Several rules and actions may lead to the same set; remembering the names spares listing
        // a folder again that has already failed.
        QSet<QString> tried;
        for (const QString& name : candidates) {
            if (name.isEmpty() || tried.contains(name)) {
                continue;
            }
            tried.insert(name);
            if (auto files = diskPNGs(diskDir(pet, name))) {
                return files;
            }
        }
    }
    auto entries = listFolder(*petDir);
    if (!entries) {
        return std::nullopt;
    }
    // Sorted so that the choice does not depend on the file system's listing order.
    std::sort(entries->begin(), entries->end());
    for (const QString& name : *entries) {
        const QString path = *petDir + QLatin1Char('/') + name;
        if (isFrameSetName(name) && QFileInfo(path).isDir()) {
            if (auto files = diskPNGs(path)) {
                return files;
            }
        }
    }
    return std::nullopt;
}

// The frames to show for a set, unsorted and possibly empty; sortFramePaths() gives the play
// order. Frames on disk win outright and are not mixed with resources.
QStringList sequencePaths(const QString& pet, const QString& frameSet) {
    if (auto files = diskPNGs(diskDir(pet, frameSet))) {
        return *files;
    }
    // For idle, another set on disk is preferred to the pet's idle resources. The built-in pet is
    // exempt and goes straight to its resources, so a folder holding only "celebrate" does not
    // replace its idle animation.
    if (frameSet == kIdle && pet != kBuiltInPet) {
        if (auto files = anyAvailableState(pet)) {
            return *files;
        }
    }
    return resourcePNGs(pet, frameSet);
}

std::optional<QString> singlePath(const QString& pet, const QString& frameSet) {
    const auto petDir = OrvikHome::petDir(pet);
    // The name goes into a path by hand, so it must be a single safe component.
    if (!petDir || !isSafePathComponent(frameSet)) {
        return std::nullopt;
    }
    const QString file = *petDir + QLatin1Char('/') + frameSet + QStringLiteral(".png");
    if (QFileInfo::exists(file)) {
        return file;
    }
    const QString resource =
        PetFolder(pet).resourcePath(frameSet + QStringLiteral(".png")).value_or(QString());
    if (QFileInfo::exists(resource)) {
        return resource;
    }
    return std::nullopt;
}

// Orders frames for playing: two whole numbers compare by value, so "2.png" comes before "10.png",
// and other pairs compare by name. Only the last suffix is removed from a name, so "walk.2.png" is
// compared as "walk.2", not as a number.
QStringList sortFramePaths(QStringList files) {
    struct Key {
        QString name;
        std::optional<qint64> number;
    };
    QList<Key> keys;
    keys.reserve(files.size());
    for (const QString& file : files) {
        const QString name = QFileInfo(file).completeBaseName();
        keys.push_back({name, wholeNumber(name)});
    }
    QList<qsizetype> order(files.size());
    // Positions are sorted instead of the files, so each index keeps pointing at its own
    // precomputed key. The stable sort leaves equal numbers such as "1" and "01" in the order they
    // came in.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const Key& ka = keys[a];
        const Key& kb = keys[b];
        if (ka.number && kb.number) {
            return *ka.number < *kb.number;
        }
        return localizedStandardCompare(ka.name, kb.name) < 0;
    });
    QStringList sorted;
    sorted.reserve(files.size());
    for (qsizetype i : order) {
        sorted << files[i];
    }
    return sorted;
}

// The sorted names of the sets a pet can show. One set on disk is enough to hide the default and
// resource names altogether; these are listed only when the disk offers none.
QStringList availableStateNames(const QString& personaId) {
    QStringList names = diskFrameSetFolders(personaId).value_or(QStringList());
    if (names.isEmpty()) {
        // A built-in pet's own sets (such as the mood loops beyond the five) count too, so its pack's loops
        // and catalogue can choose them.
        names = defaultFrameSetNames();
        for (const QString& name : resourceFrameSets(personaId)) {
            if (!names.contains(name)) {
                names << name;
            }
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Clears what interrupted bakes left in each pet folder. A staged set is deleted, but an old set
// that was moved aside is put back if its place is still empty, as it may be the only copy left.
void removeCutBakes() {
    const QString staged = QStringLiteral(".baking");
    const QString setAside = QStringLiteral(".baking.replaced");
    // NoSymLinks keeps linked folders out of both listings, so nothing behind a link is renamed or
    // deleted.
    const QDir::Filters folders = QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot;
    for (const QFileInfo& pet : QDir(OrvikHome::petsDir()).entryInfoList(folders, QDir::Unsorted)) {
        // A process staging sets into this folder (a developer-mode render beside the application) holds its
        // lock: then nothing here is left over yet.
        const std::optional<BakeLock> alone = BakeLock::alone(pet.filePath());
        if (!alone) {
            continue;
        }
        QDir petDir(pet.filePath());
        for (const QFileInfo& entry : petDir.entryInfoList(
                 {QStringLiteral(".*") + staged, QStringLiteral(".*") + setAside}, folders, QDir::Unsorted)) {
            const QString name = entry.fileName();
            const QString suffix = name.endsWith(setAside) ? setAside : staged;
            // Takes off the leading dot and the suffix: ".idle.baking.replaced" has 21 characters,
            // the suffix 16, which leaves the 4 of "idle".
            const QString set = name.mid(1, name.size() - 1 - suffix.size());
            // The link test is separate because QFileInfo::exists() is false for a link whose
            // target is gone, although the name is taken. A set that cannot go back is deleted.
            const bool restorable = suffix == setAside && isSafePathComponent(set) && isFrameSetName(set) &&
                                    !QFileInfo::exists(petDir.filePath(set)) &&
                                    !QFileInfo(petDir.filePath(set)).isSymLink();
            if (restorable) {
                (void)petDir.rename(name, set);
            } else {
                (void)removeTree(entry.filePath());
            }
        }
    }
}

bool isDiskBakedPersona(const QString& personaId) {
    const auto folders = diskFrameSetFolders(personaId);
    return folders && !folders->isEmpty();
}

// Computes the square part of the frame, in fractions of its size, that holds the visible pet in
// the sampled frames of all its sets. Without a usable measurement it stays the whole frame.
QRectF measureContentRect(const QString& pet) {
    std::optional<QRectF> box;
    for (const QString& name : availableStateNames(pet)) {
        QStringList files;
        // The same order of sources as in sequencePaths(), so the box is measured on the frames
        // that get shown; a change there belongs here too.
        if (auto disk = diskPNGs(diskDir(pet, name))) {
            files = *disk;
        } else if (auto standIn =
                       name == kIdle && pet != kBuiltInPet ? anyAvailableState(pet) : std::nullopt) {
            files = *standIn;
        } else {
            files = resourcePNGs(pet, name);
        }
        // A fixed order makes the sampled frames, and with them the crop, the same on each run.
        std::sort(files.begin(), files.end());
        const qsizetype count = files.size();
        if (count == 0) {
            continue;
        }
        // Limits the decoding to at most 11 frames a set: 20 files give step 3 and frames 0, 3,
        // ... 18, which is 7 of them, while 11 files still give step 1.
        const qsizetype step = count >= 6 ? count / 6 : 1;
        for (qsizetype i = 0; i < count; i += step) {
            const QImage image = readFrame(files[i], 2 * 120);
            if (image.isNull()) {
                continue;
            }
            if (const auto sample = alphaBBoxNorm(image, 120)) {
                box = box ? box->united(*sample) : *sample;
            }
        }
    }
    QRectF crop = kUnitRect;
    // A box this thin, or none at all, would give a meaningless crop.
    if (box && box->width() > 0.02 && box->height() > 0.02) {
        // The longer side plus 0.08 at each end, at most the full frame, then shifted to stay
        // inside it. A box with x 0.3 to 0.7 and y 0.4 to 1.0 gives side 0.76 and left 0.12; top
        // would be 0.32 but is held at 0.24.
        const double side = std::min(std::max(box->width(), box->height()) + 0.16, 1.0);
        const double left = std::max(std::min(box->center().x() - side / 2, 1.0 - side), 0.0);
        const double top = std::max(std::min(box->center().y() - side / 2, 1.0 - side), 0.0);
        // The crop counts y from the opposite edge to the measured box, so a top of 0.24 with side
        // 0.76 becomes 0.
        crop = QRectF(left, 1.0 - (top + side), side, side);
    }
    return crop;
}

}  // namespace orvik::OrvikSprites
