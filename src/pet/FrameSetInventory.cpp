#include "pet/FrameSetInventory.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "pet/PetPackStore.h"
#include "platform/Files.h"
#include "platform/OrvikHome.h"

namespace orvik::FrameSetInventory {

namespace {

// Every entry, hidden ones included; only "." and ".." are left out.
constexpr QDir::Filters kAllEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

bool hasPngExtension(const QString& fileName) {
    // The extension is what follows the last dot; a name that is only ".png" has no stem but still counts.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && QStringView(fileName).mid(dot + 1) == QLatin1String("png");
}

}  // namespace

QStringList defaultExpectedFrameSets() {
    return {"alert", "celebrate", "greet", "idle", "sleep"};
}

int pngFileCount(const QString& dir) {
    const QDir d(dir);
    if (!d.exists()) {
        return 0;
    }
    const QStringList names = d.entryList(kAllEntries, QDir::NoSort);
    return int(std::count_if(names.begin(), names.end(), hasPngExtension));
}

bool isFrameSetComplete(const QString& personaId, const QString& frameSet) {
    const auto path = OrvikHome::petFile(personaId, frameSet);
    return path && QFileInfo(*path).isDir() && pngFileCount(*path) >= kMinCompleteFrames;
}

QStringList expectedFrameSets(const QString& personaId) {
    const auto pack = PetPackStore::load(personaId);
    if (!pack) {
        return defaultExpectedFrameSets();
    }
    QSet<QString> taken;
    QStringList names;
    for (const PetPack::Action& a : pack->actions) {
        const QString name = a.frameSet.trimmed();
        // A name that cannot be a folder of its own would never be rendered into place: treat it as absent.
        if (name.isEmpty() || taken.contains(name) || !isSafePathComponent(name)) {
            continue;
        }
        if (!a.prompt || a.prompt->trimmed().isEmpty()) {
            continue;  // not taken, so a later action with this frame set and a prompt still counts
        }
        taken.insert(name);
        names << name;
    }
    if (names.isEmpty()) {
        return defaultExpectedFrameSets();
    }
    std::sort(names.begin(), names.end());
    return names;
}

QStringList completedFrameSetsOnDisk(const QString& personaId) {
    const auto dir = OrvikHome::petDir(personaId);
    if (!dir) {
        return {};
    }
    const QDir petDir(*dir);
    if (!petDir.exists()) {
        return {};
    }
    QStringList out;
    for (const QFileInfo& entry : petDir.entryInfoList(kAllEntries, QDir::NoSort)) {
        // A dot name is never a frame set: baking stages its frames in ".<frame set>.baking", which a bake
        // that was cut short leaves full of PNGs.
        if (entry.fileName().startsWith(QLatin1Char('.'))) {
            continue;
        }
        if (entry.isDir() && pngFileCount(entry.filePath()) >= kMinCompleteFrames) {
            out << entry.fileName();
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

QStringList missingFrameSets(const QString& personaId) {
    const QStringList completed = completedFrameSetsOnDisk(personaId);
    const QSet<QString> done(completed.begin(), completed.end());
    QStringList out;
    for (const QString& name : expectedFrameSets(personaId)) {
        if (!done.contains(name)) {
            out << name;
        }
    }
    return out;
}

}  // namespace orvik::FrameSetInventory
