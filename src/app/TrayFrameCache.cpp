/*
 * Keeps a pet's cut tray frames in one file per pet and reuses them while their sources stay the
 * same. frames() builds a key from the program file, the size and the frame files, returns the
 * kept set when the file's header carries that key, and otherwise cuts and rewrites it.
 * petFrames() does this on the calling thread, while Loader does it on a worker and picks up the
 * result through cut_. cutting_ and cut_ have no lock: the continuation changes them on the
 * context's thread, so the Loader is to be called on that thread too.
 */
#include "app/TrayFrameCache.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QFuture>
#include <QObject>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrentRun>
#include <algorithm>
#include <cstring>
#include <optional>

#include "pet/MenubarFrames.h"
#include "pet/PetFrameLibrary.h"
#include "platform/Files.h"

namespace orvik::TrayFrameCache {

namespace {

constexpr QByteArrayView kMagic = "orvik-tray-frames 1\n";
// These bounds hold on both sides: frames() writes no set beyond them and decode() refuses one, so
// a damaged header cannot ask for a huge allocation.
constexpr int kMaxFrames = 64;
constexpr int kMaxSide = 128;

// What the kept frames were cut from: the program (whose cutting and compiled-in frames may differ from
// another build's), the size and each frame file as it is now.
QByteArray sourceKey(double px, const QStringList& framePaths) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto addFile = [&hash](const QString& path) {
        const QFileInfo info(path);
        hash.addData(path.toUtf8());
        hash.addData(QByteArray::number(info.size()));
        hash.addData(QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
        hash.addData(QByteArrayView("\n"));
    };
    addFile(QCoreApplication::applicationFilePath());
    // Seventeen significant digits tell any two doubles apart, so two sizes that differ at all get
    // different keys.
    hash.addData(QByteArray::number(px, 'g', 17));
    for (const QString& path : framePaths) {
        addFile(path);
    }
    // Hex digits contain no newline, which decode() relies on, as the key is a line of its own in
    // the header.
    return hash.result().toHex();
}

// The name depends on the pet alone, so a set cut at another size or from changed files replaces
// the pet's old one instead of adding a file.
QString fileFor(const QString& folder, const QString& petId) {
    // Hashed: a pet id is not necessarily a safe file name.
    return folder + QLatin1Char('/') +
           QString::fromLatin1(
               QCryptographicHash::hash(petId.toUtf8(), QCryptographicHash::Sha256).toHex().left(32)) +
           QStringLiteral(".frames");
}

// The layout: the magic line, the key line, "<count> <side>\n", then count frames of side x side
// premultiplied ARGB pixels, row after row.
QByteArray encode(const QByteArray& key, const QList<QImage>& frames) {
    // Needs at least one frame, and all of them squares of the first one's width; frames() checks
    // this before it calls.
    const int side = frames.first().width();
    QByteArray bytes = kMagic.toByteArray() + key + '\n' + QByteArray::number(frames.size()) + ' ' +
                       QByteArray::number(side) + '\n';
    for (const QImage& frame : frames) {
        const QImage pixels = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < side; ++y) {
            // Pixels are stored as they lie in memory, four bytes each in the machine's own byte
            // order, and decode() copies them back the same way.
            bytes.append(reinterpret_cast<const char*>(pixels.constScanLine(y)), qsizetype(side) * 4);
        }
    }
    return bytes;
}

std::optional<QList<QImage>> decode(const QByteArray& bytes, const QByteArray& key) {
    const QByteArray head = kMagic.toByteArray() + key + '\n';
    if (!bytes.startsWith(head)) {
        return std::nullopt;
    }
    const qsizetype sizeEnd = bytes.indexOf('\n', head.size());
    if (sizeEnd < 0) {
        return std::nullopt;
    }
    const QList<QByteArray> counts = bytes.mid(head.size(), sizeEnd - head.size()).split(' ');
    bool countOk = false;
    bool sideOk = false;
    // With anything but two fields neither toInt() runs, so both flags stay false and the set is
    // refused below.
    const int count = counts.size() == 2 ? counts[0].toInt(&countOk) : 0;
    const int side = counts.size() == 2 ? counts[1].toInt(&sideOk) : 0;
    if (!countOk || !sideOk || count < 1 || count > kMaxFrames || side < 1 || side > kMaxSide) {
        return std::nullopt;
    }
    const qsizetype frameBytes = qsizetype(side) * side * 4;
    // The exact length is what keeps the copies below within the buffer. For 8 frames of side 18,
    // a frame is 18 * 18 * 4 = 1296 bytes, so exactly 10368 bytes must follow the counts line; a
    // cut-off or overlong file is refused.
    if (bytes.size() != sizeEnd + 1 + frameBytes * count) {
        return std::nullopt;
    }
    QList<QImage> frames;
    const char* at = bytes.constData() + sizeEnd + 1;
    for (int i = 0; i < count; ++i) {
        QImage frame(side, side, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < side; ++y) {
            std::memcpy(frame.scanLine(y), at, size_t(side) * 4);
            at += qsizetype(side) * 4;
        }
        frames << frame;
    }
    return frames;
}

}  // namespace

QList<QImage> frames(const QString& petId, double px, const QStringList& framePaths, const QString& folder,
                     const Cut& cut) {
    const QByteArray key = sourceKey(px, framePaths);
    const QString file = fileFor(folder, petId);
    // The largest set encode() can be given: 64 * 128 * 128 * 4 = 4194304 bytes of pixels and the
    // magic line. The 200 leaves ample room for the key line (65 bytes) and the counts line (at
    // most 7, as in "64 128").
    const qint64 limit = kMagic.size() + 200 + qint64(kMaxFrames) * kMaxSide * kMaxSide * 4;
    if (const auto bytes = readRegularFile(file, limit)) {
        if (auto kept = decode(*bytes, key)) {
            return *kept;
        }
    }
    QList<QImage> made = cut(framePaths, px);
    // A set that fails these checks is still returned to the caller; it is only not written, since
    // decode() would refuse it or encode() could not lay it out.
    const bool keepable = !made.isEmpty() && made.size() <= kMaxFrames &&
                          std::all_of(made.begin(), made.end(), [&made](const QImage& f) {
                              return f.width() == made.first().width() && f.height() == f.width() &&
                                     f.width() >= 1 && f.width() <= kMaxSide;
                          });
    if (keepable && ensurePrivateDir(folder)) {
        (void)writeFileAtomic(file, encode(key, made));  // not kept: the next start cuts them again
    }
    return made;
}

QString defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/orvik/tray");
}

QList<QImage> petFrames(const QString& petId, double px, const QString& folder) {
    const QStringList files = MenubarFrames::framePaths(petId);
    if (MenubarFrames::compiledIn(petId, files)) {
        return MenubarFrames::idle(petId, px);
    }
    return frames(petId, px, files, folder, &MenubarFrames::cut);
}

Loader::Loader(QObject* context, std::function<void()> ready, QString folder, Cut cut)
    : context_(context),
      ready_(std::move(ready)),
      folder_(std::move(folder)),
      cutter_(cut ? std::move(cut) : Cut(&MenubarFrames::cut)) {}

QList<QImage> Loader::operator()(const QString& petId, double px) {
    const QStringList files = MenubarFrames::framePaths(petId);
    if (MenubarFrames::compiledIn(petId, files)) {
        return MenubarFrames::idle(petId, px);
    }
    // Handed over once: cut_ is emptied, so a later call for the same pet goes through frames()
    // again and notices changed files.
    if (cut_ && cut_->first == petId) {
        return std::exchange(cut_, std::nullopt)->second;
    }
    if (context_ && !cutting_.contains(petId)) {
        // Marks the pet as under way, so the calls that come in meanwhile return nothing instead
        // of queueing the same cut again. The worker gets copies of all it needs and touches no
        // member.
        cutting_.insert(petId);
        // On the frame decoders' threads, not Qt's shared pool: a pet's frames may be of any size.
        QtConcurrent::run(&PetFrameLibrary::decodeThreads(), [petId, px, files, folder = folder_,
                                                              cut = cutter_] {
            return frames(petId, px, files, folder, cut);
        }).then(context_, [this, petId](const QList<QImage>& made) {
            // ready_ comes last because it may call straight back into this Loader, which must
            // then find the cut in place and the pet no longer marked.
            cutting_.remove(petId);
            cut_ = std::pair(petId, made);
            ready_();
        });
    }
    return {};
}

}  // namespace orvik::TrayFrameCache
