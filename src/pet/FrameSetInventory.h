#pragma once

#include <QString>
#include <QStringList>

namespace orvik {

// Which frame sets a pet's pack expects, which are complete on disk and which are still missing. These are
// the frame-set queries of the creation jobs; they live with the pet pack because they only read packs and
// folders. Nothing is cached: each call reads the manifest and lists the folders again.
namespace FrameSetInventory {

// A frame-set folder is complete when it directly holds at least this many files with the extension "png"
// (exactly, lower case). The one completeness rule of the program.
constexpr int kMinCompleteFrames = 8;

// "alert", "celebrate", "greet", "idle", "sleep": expected of a pet without a usable pack.
QStringList defaultExpectedFrameSets();

// Number of entries directly in `dir` whose extension is exactly "png"; 0 when it cannot be listed.
int pngFileCount(const QString& dir);
// True when ~/.orvik/pets/<personaId>/<frameSet>/ is complete; false for unsafe names.
bool isFrameSetComplete(const QString& personaId, const QString& frameSet);

// All three are sorted ascending (UTF-16 order) and free of duplicates; none fails.
QStringList expectedFrameSets(const QString& personaId);
QStringList completedFrameSetsOnDisk(const QString& personaId);
QStringList missingFrameSets(const QString& personaId);

}  // namespace FrameSetInventory
}  // namespace orvik
