#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class QObject;

namespace orvik {

// The tray icon's cut frames of a pet with frames of its own, kept in the user's cache folder between runs:
// cutting them decodes every idle frame of the pet at full size, which costs more at each start than anything
// else the program draws before the icon shows (the built-in pets' frames are cut when the program is built).
// A kept set is used only when it was cut by this very program from the same frame files (same paths, sizes
// and modification times) at the same size; anything else, and a kept file that does not read back whole, is
// cut afresh and kept again. The pixels are kept as they are, so the icon looks the same either way.
namespace TrayFrameCache {

// Cuts px by px frames from exactly these frame files, read as they are now.
using Cut = std::function<QList<QImage>(const QStringList& framePaths, double px)>;

// The pet's frames at px by px: kept ones, else `cut`'s from `framePaths` (kept for the next run when there
// are any). `folder` is where they are kept. What is kept under the files' key is always cut from those very
// files, never taken from an earlier cut of the pet that the process may still hold.
QList<QImage> frames(const QString& petId, double px, const QStringList& framePaths, const QString& folder,
                     const Cut& cut);

// ~/.cache/orvik/tray (the user's cache location).
QString defaultFolder();

// The tray's frames of a pet at px by px: a built-in pet's from the cut built into the program (nothing is
// kept for it), any other pet's through frames() with `folder`.
QList<QImage> petFrames(const QString& petId, double px, const QString& folder = defaultFolder());

// The tray animator's frame source that never holds the main thread: a built-in pet's frames at once, any
// other pet's through frames() on a worker thread, as a pet's frames may be of any size. While a pet's are
// being cut there are none (the animator shows the default pet's); `ready` runs on `context`'s thread once
// they are in, and the next call for that pet hands them over. The cut is MenubarFrames::cut unless `cut` is
// given.
class Loader {
public:
    Loader(QObject* context, std::function<void()> ready, QString folder = defaultFolder(), Cut cut = {});
    QList<QImage> operator()(const QString& petId, double px);

private:
    QPointer<QObject> context_;
    std::function<void()> ready_;
    QString folder_;
    Cut cutter_;
    QSet<QString> cutting_;
    // The last cut that came in, not handed over yet.
    std::optional<std::pair<QString, QList<QImage>>> cut_;
};

}  // namespace TrayFrameCache
}  // namespace orvik
