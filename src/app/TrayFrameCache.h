#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <functional>

namespace orvik {

// The tray icon's cut frames of a pet with frames of its own, kept in the user's cache folder between runs:
// cutting them decodes every idle frame of the pet at full size, which costs more at each start than anything
// else the program draws before the icon shows (the built-in pets' frames are cut when the program is built).
// A kept set is used only when it was cut by this very program from the same frame files (same paths, sizes
// and modification times) at the same size; anything else, and a kept file that does not read back whole, is
// cut afresh and kept again. The pixels are kept as they are, so the icon looks the same either way.
namespace TrayFrameCache {

using Cut = std::function<QList<QImage>(const QString& petId, double px)>;

// The pet's frames at px by px: kept ones, else `cut`'s (kept for the next run when there are any).
// `folder` is where they are kept; `framePaths` the files they are cut from.
QList<QImage> frames(const QString& petId, double px, const QStringList& framePaths, const QString& folder,
                     const Cut& cut);

// ~/.cache/orvik/tray (the user's cache location).
QString defaultFolder();

}  // namespace TrayFrameCache
}  // namespace orvik
