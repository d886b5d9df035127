#include "generation/PetAnimator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "generation/AIGCLabel.h"
#include "generation/PetImageMaker.h"
#include "generation/StagedRegion.h"
#include "pet/BakeLock.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/HeldMemory.h"
#include "platform/PngWriter.h"
#include "platform/PrivateTempDir.h"
#include "platform/ffmpeg/VideoFrameReader.h"

namespace orvik::PetAnimator {

namespace {

constexpr int kVisibleAlpha = 7;
constexpr int kMargin = 2;
constexpr double kFill = 0.84;
constexpr int kMinShortSide = 64;
constexpr int kKeyingThreads = 4;

QList<double> sampleTimes(double duration, int count) {
    QList<double> times;
    for (int i = 0; i < count; ++i) {
        times << duration * i / count;
    }
    return times;
}

struct AlphaBounds {
    std::optional<QRect> any;      // every pixel with some alpha
    std::optional<QRect> visible;  // alpha kVisibleAlpha and up, before the margin
};

AlphaBounds alphaBounds(const QImage& bitmap) {
    const int width = bitmap.width();
    const int height = bitmap.height();
    int anyX0 = width, anyY0 = height, anyX1 = -1, anyY1 = -1;
    int visX0 = anyX0, visY0 = anyY0, visX1 = -1, visY1 = -1;
    for (int y = 0; y < height; ++y) {
        // Each row is read from both ends inwards, up to its first and last pixel of some alpha; the visible
        // ones lie between those.
        const uchar* alpha = bitmap.constScanLine(y) + 3;
        int first = 0;
        while (first < width && alpha[4 * first] == 0) {
            ++first;
        }
        if (first == width) {
            continue;
        }
        int last = width - 1;
        while (alpha[4 * last] == 0) {
            --last;
        }
        anyX0 = std::min(anyX0, first);
        anyX1 = std::max(anyX1, last);
        anyY0 = std::min(anyY0, y);
        anyY1 = y;
        while (first <= last && alpha[4 * first] < kVisibleAlpha) {
            ++first;
        }
        if (first > last) {
            continue;
        }
        while (alpha[4 * last] < kVisibleAlpha) {
            --last;
        }
        visX0 = std::min(visX0, first);
        visX1 = std::max(visX1, last);
        visY0 = std::min(visY0, y);
        visY1 = y;
    }
    AlphaBounds bounds;
    if (anyX1 >= 0) {
        bounds.any = QRect(QPoint(anyX0, anyY0), QPoint(anyX1, anyY1));
    }
    if (visX1 >= 0) {
        bounds.visible = QRect(QPoint(visX0, visY0), QPoint(visX1, visY1));
    }
    return bounds;
}

QRect withMargin(const QRect& visible, QSize frame) {
    return QRect(QPoint(std::max(visible.left() - kMargin, 0), std::max(visible.top() - kMargin, 0)),
                 QPoint(std::min(visible.right() + kMargin, frame.width() - 1),
                        std::min(visible.bottom() + kMargin, frame.height() - 1)));
}

// A keyed frame waiting for the writing pass. Only the rectangle that holds any alpha is kept
// (StagedRegion): everything outside it is transparent black, so the frame comes back exactly.
struct StagedFrame {
    bool ok = false;
    bool lost = false;  // keyed, but it could not be stored (a full disk)
    QString file;
    QRect stored;  // empty for a fully transparent frame (no file)
    QSize frameSize;
    std::optional<QRect> box;  // the frame's crop box
};

StagedFrame stage(const PetImageMaker::ClipKeyer::Job& job, const QString& file) {
    const auto keyed = job.run();
    if (!keyed) {
        return {};
    }
    // Only read: the keyed frame is already premultiplied RGBA, so this shares its pixels.
    const QImage read = keyed->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const std::optional<QImage> bitmap = read.isNull() ? std::nullopt : std::optional<QImage>(read);
    if (!bitmap) {
        return {};
    }
    StagedFrame staged;
    staged.frameSize = bitmap->size();
    const AlphaBounds bounds = alphaBounds(*bitmap);
    if (bounds.visible) {
        staged.box = withMargin(*bounds.visible, staged.frameSize);
    }
    if (bounds.any) {
        if (!StagedRegion::write(file, *bitmap, *bounds.any)) {
            StagedFrame lost;
            lost.lost = true;
            return lost;
        }
        staged.stored = *bounds.any;
        staged.file = file;
    }
    staged.ok = true;
    return staged;
}

struct KeyedState {
    QString state;
    QList<StagedFrame> frames;
    std::optional<QRect> box;            // the union of its frames' crop boxes
    std::optional<BakeProblem> problem;  // why it has no frames to write
};

// Keys frames a few at a time on the pool, in the order they are handed over, and stages each as soon as it
// is cut.
class Stager {
public:
    Stager(KeyedState& keyed, QThreadPool& pool, const QString& tempDir, qsizetype pairIndex)
        : keyed_(keyed), pool_(pool), tempDir_(tempDir), pairIndex_(pairIndex) {}

    void add(const PetImageMaker::ClipKeyer& keyer, qsizetype request, const QImage& frame) {
        if (lost_) {
            return;  // the set has failed: keying the rest would only fill the disk further
        }
        const QString file = tempDir_ + QStringLiteral("/%1-%2.keyed").arg(pairIndex_).arg(request);
        inFlight_.push_back(
            QtConcurrent::run(&pool_, [job = keyer.prepare(frame), file] { return stage(job, file); }));
        while (inFlight_.size() >= size_t(pool_.maxThreadCount())) {
            collect();
        }
    }

    // Waits for the frames in flight; false when one of them could not be stored.
    bool finish() {
        while (!inFlight_.empty()) {
            collect();
        }
        return !lost_;
    }

    // Forgets every frame staged so far, its file removed.
    void discard() {
        finish();
        for (const StagedFrame& staged : std::as_const(keyed_.frames)) {
            if (!staged.file.isEmpty()) {
                QFile::remove(staged.file);
            }
        }
        keyed_.frames.clear();
        keyed_.box.reset();
        lost_ = false;
    }

private:
    void collect() {
        const StagedFrame staged = inFlight_.front().result();
        inFlight_.pop_front();
        lost_ = lost_ || staged.lost;
        if (!staged.ok) {
            return;  // left out: the frames after it move up
        }
        if (staged.box) {
            keyed_.box = keyed_.box ? keyed_.box->united(*staged.box) : *staged.box;
        }
        keyed_.frames << staged;
    }

    KeyedState& keyed_;
    QThreadPool& pool_;
    QString tempDir_;
    qsizetype pairIndex_;
    std::deque<QFuture<StagedFrame>> inFlight_;
    bool lost_ = false;
};

// Every frame is keyed for the backdrop that the clip's sampled frames vote for. Reading the clip once for
// the vote and once more to key it would decode it twice, the larger part of what reading costs, so the
// frames are keyed in the same pass for the backdrop the first frame shows while the vote is taken; only a
// clip whose vote comes out otherwise is read and keyed again, for the backdrop it voted.
KeyedState keyClip(const StateVideo& pair, int count, const SubjectLift& lift, QThreadPool& pool,
                   const QString& tempDir, qsizetype pairIndex) {
    KeyedState keyed{pair.state, {}, std::nullopt, std::nullopt};
    VideoFrameReader reader(pair.videoPath);
    const double duration = reader.duration();
    if (!reader.isOpen() || !(duration > 0)) {
        keyed.problem = BakeProblem::unreadableClip;
        return keyed;
    }
    if (count < 1) {
        keyed.problem = BakeProblem::noFrames;
        return keyed;
    }
    const QList<double> times = sampleTimes(duration, count);
    const QList<qsizetype> samples = PetImageMaker::backdropSamples(times.size());
    std::vector<bool> isSample(size_t(times.size()), false);
    for (const qsizetype i : samples) {
        isSample[size_t(i)] = true;
    }

    Stager stager(keyed, pool, tempDir, pairIndex);
    QList<std::optional<PetImageMaker::PetBackdrop>> seen;
    std::optional<std::optional<PetImageMaker::PetBackdrop>> assumed;
    std::optional<PetImageMaker::ClipKeyer> keyer;
    qsizetype against = 0;  // samples that show another backdrop than the one assumed
    qsizetype unknown = 0;  // samples that show neither backdrop
    bool misjudged = false;
    qsizetype decoded = 0;
    reader.read(times, 0, [&](qsizetype i, const QImage& frame) {
        ++decoded;
        std::optional<std::optional<PetImageMaker::PetBackdrop>> shown;
        if (isSample[size_t(i)]) {
            shown = PetImageMaker::detectBackdrop(frame);
            seen << *shown;
            unknown += !shown->has_value();
        }
        if (!assumed) {
            assumed = shown ? *shown : PetImageMaker::detectBackdrop(frame);
            keyer.emplace(*assumed, lift);
        }
        if (shown && *shown != *assumed) {
            // Once the assumed backdrop can no longer win the vote, keying for it is work thrown away.
            misjudged = misjudged || 2 * (samples.size() - ++against) <= samples.size();
        }
        if (!misjudged && 2 * unknown <= samples.size()) {
            stager.add(*keyer, i, frame);
        }
    });
    bool stored = stager.finish();
    // The prompts ask for a green or a black backdrop. Where most samples show neither (a grey one a video
    // service returned against the prompt), no key can tell the figure from it: a cut-out would lose
    // whatever of the figure is close to the backdrop, so the set gets no frames rather than half a pet.
    if (decoded > 0 && 2 * unknown > samples.size()) {
        stager.discard();
        keyed.problem = BakeProblem::unknownBackdrop;
        return keyed;
    }
    const std::optional<PetImageMaker::PetBackdrop> backdrop = PetImageMaker::backdropVote(seen);
    if (stored && assumed && (misjudged || backdrop != *assumed)) {
        stager.discard();
        keyer.emplace(backdrop, lift);
        decoded = 0;
        reader.read(times, 0, [&](qsizetype i, const QImage& frame) {
            ++decoded;
            stager.add(*keyer, i, frame);
        });
        stored = stager.finish();
    }
    if (!stored) {
        keyed.problem = BakeProblem::writeFailed;
    } else if (decoded == 0) {
        keyed.problem = BakeProblem::noFrames;
    } else if (keyed.frames.isEmpty()) {
        keyed.problem = BakeProblem::nothingVisible;
    }
    return keyed;
}

bool isFrameFile(int folder, const char* name) {
    struct stat st {};
    return QFileInfo(QFile::decodeName(name)).suffix() == QLatin1String("png") &&
           ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
}

// The names in a folder, "." and ".." left out; none when it cannot be listed.
std::optional<QList<QByteArray>> namesIn(int folder) {
    // Listed through its own handle (closedir closes it), so the folder listed is the one opened.
    const int listing = ::dup(folder);
    DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
    if (entries == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return std::nullopt;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names << name;
        }
    }
    ::closedir(entries);
    return names;
}

FileDescriptor openFolder(const QByteArray& path) {
    return FileDescriptor(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

void moveBack(int from, int to, const QList<QByteArray>& names) {
    for (const QByteArray& name : names) {
        (void)::renameat(from, name.constData(), to, name.constData());
    }
}

// Moves what the old frame-set folder holds besides its frames into the new one, where the new one has no
// entry of that name; none, with everything moved back, when one of them cannot be moved.
std::optional<QList<QByteArray>> carryOver(int old, int fresh) {
    const auto oldNames = namesIn(old);
    const auto freshNames = namesIn(fresh);
    if (!oldNames || !freshNames) {
        return std::nullopt;
    }
    QList<QByteArray> moved;
    for (const QByteArray& name : *oldNames) {
        if (isFrameFile(old, name.constData()) || freshNames->contains(name)) {
            continue;
        }
        if (::renameat(old, name.constData(), fresh, name.constData()) != 0) {
            moveBack(fresh, old, moved);
            return std::nullopt;
        }
        moved << name;
    }
    return moved;
}

// Puts the staged folder in the place of the frame-set folder in one step; the old folder is then found at
// the staging path. Where the file system cannot exchange two names, the old folder steps aside for the
// moment between two renames and is removed.
bool exchange(const QByteArray& staging, const QByteArray& dir) {
    if (::renameat2(AT_FDCWD, staging.constData(), AT_FDCWD, dir.constData(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return false;
    }
    const QByteArray aside = staging + ".replaced";
    if (::rename(dir.constData(), aside.constData()) != 0) {
        return false;
    }
    if (::rename(staging.constData(), dir.constData()) != 0) {
        (void)::rename(aside.constData(), dir.constData());
        return false;
    }
    (void)removeTree(QFile::decodeName(aside));
    return true;
}

// Swaps the staged folder in for the frame-set folder `dir`, with the old folder's own entries. Whatever
// else holds its name in the pet's folder (a symbolic link, wherever it points, or a file) is removed and
// never followed: the name in the pet's folder is ours, what a link points at is not.
bool swapIn(const QString& staging, const QString& dir) {
    const QByteArray stagingPath = QFile::encodeName(staging);
    const QByteArray dirPath = QFile::encodeName(dir);
    struct stat st {};
    if (::lstat(dirPath.constData(), &st) != 0) {
        return errno == ENOENT && ::rename(stagingPath.constData(), dirPath.constData()) == 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ::unlink(dirPath.constData()) == 0 &&
               ::rename(stagingPath.constData(), dirPath.constData()) == 0;
    }
    const FileDescriptor old = openFolder(dirPath);
    const FileDescriptor fresh = openFolder(stagingPath);
    if (old.get() < 0 || fresh.get() < 0) {
        return false;
    }
    const auto carried = carryOver(old.get(), fresh.get());
    if (!carried) {
        return false;
    }
    if (!exchange(stagingPath, dirPath)) {
        moveBack(fresh.get(), old.get(), *carried);
        return false;
    }
    return true;
}

// Staging folders that an earlier bake left behind when it was cut short (the application quit, the machine
// went down): their frames never arrived, and nothing else will ever clear them. Those of a bake that runs
// beside this one (another process staging sets into the same folder) stay.
void removeStaleStaging(const QString& into) {
    const std::optional<BakeLock> alone = BakeLock::alone(into);
    if (!alone) {
        return;
    }
    const QFileInfoList entries =
        QDir(into).entryInfoList({QStringLiteral(".*.baking"), QStringLiteral(".*.baking.replaced")},
                                 QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        QDir(entry.filePath()).removeRecursively();
    }
}

// The frames of one state written as its new folder: their number, 0 when no frame could be cut, none when a
// frame could not be written (the old folder then stays).
std::optional<int> writeState(const KeyedState& keyed, const QString& into, const QString& folderName,
                              const QRect& box, QSize size, double scale) {
    int written = 0;
    bool failed = true;  // until the frames could be tried
    auto fill = [&](const QString& staging) {
        failed = false;
        for (qsizetype k = 0; k < keyed.frames.size() && !failed; ++k) {
            const StagedFrame& frame = keyed.frames[k];
            const int cw = std::min(box.width(), frame.frameSize.width() - box.x());
            const int ch = std::min(box.height(), frame.frameSize.height() - box.y());
            if (cw <= 1 || ch <= 1) {
                continue;
            }
            const auto crop = StagedRegion::read(frame.file, frame.stored,
                                                 QRect(std::max(0, box.x()), std::max(0, box.y()), cw, ch));
            QImage out(size, QImage::Format_RGBA8888_Premultiplied);
            if (!crop || out.isNull()) {
                failed = true;
                break;
            }
            out.fill(Qt::transparent);
            {
                QPainter painter(&out);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                const double w = scale * crop->width();
                const double h = scale * crop->height();
                const QRectF target((size.width() - w) / 2, (size.height() - h) / 2, w, h);
                // Below half size, bilinear sampling alone would skip pixels: shrink smoothly first.
                painter.drawImage(
                    target, scale < 0.5 ? crop->scaled(QSize(int(std::ceil(2 * w)), int(std::ceil(2 * h))),
                                                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                        : *crop);
            }
            const QString number = QString::asprintf("%03lld", static_cast<long long>(k));
            const QString contentNumber = QStringLiteral("orvikpal:") + folderName + QLatin1Char(':') +
                                          keyed.state + QLatin1Char(':') + number;
            failed = !PngWriter::write(staging + QLatin1Char('/') + number + QStringLiteral(".png"), out,
                                       AIGCLabel::pngProperties(contentNumber, Clock::shared().now()),
                                       QFile::ReadOwner | QFile::WriteOwner, PngWriter::Effort::quick);
            written += failed ? 0 : 1;
        }
        return !failed && written > 0;
    };
    if (replaceFrameSet(into, keyed.state, fill)) {
        return written;
    }
    // Only a set with no frame to cut is no failure to write.
    return failed || written > 0 ? std::nullopt : std::optional<int>(0);
}

}  // namespace

QList<QImage> extractFrames(const QString& videoPath, int count) {
    VideoFrameReader reader(videoPath);
    const double duration = reader.duration();
    if (!(duration > 0) || count < 1) {
        return {};
    }
    return reader.stills(sampleTimes(duration, count));
}

std::optional<QRect> visibleBox(const QImage& keyed) {
    const auto bitmap = PetImageMaker::workingBitmap(keyed);
    if (!bitmap) {
        return std::nullopt;
    }
    const auto visible = alphaBounds(*bitmap).visible;
    if (!visible) {
        return std::nullopt;
    }
    return withMargin(*visible, bitmap->size());
}

QSize outputSize(QSize box, int canvas) {
    const double aspect = box.height() > 1 ? double(box.width()) / box.height() : double(box.width());
    if (aspect >= 1) {
        return QSize(canvas, std::max(kMinShortSide, int(std::lround(canvas / aspect))));
    }
    return QSize(std::max(kMinShortSide, int(std::lround(canvas * aspect))), canvas);
}

double fitScale(QSize box, QSize output) {
    return std::min(kFill * output.width() / box.width(), kFill * output.height() / box.height());
}

QString describe(BakeProblem problem) {
    switch (problem) {
        case BakeProblem::badName:
            return QStringLiteral("not a plain folder name");
        case BakeProblem::unreadableClip:
            return QStringLiteral("the clip cannot be read as a video");
        case BakeProblem::noFrames:
            return QStringLiteral("no frame of the clip could be decoded");
        case BakeProblem::nothingVisible:
            return QStringLiteral("keying left nothing visible");
        case BakeProblem::unknownBackdrop:
            return QStringLiteral("the clip's backdrop is neither green nor black");
        case BakeProblem::writeFailed:
            return QStringLiteral("a frame could not be written");
    }
    return {};
}

bool replaceFrameSet(const QString& into, const QString& frameSet,
                     const std::function<bool(const QString& staging)>& fill) {
    const QString staging = into + QStringLiteral("/.") + frameSet + QStringLiteral(".baking");
    // Held until the staging folder is gone: a start of the application clears only what nobody writes.
    const BakeLock writing = BakeLock::shared(into);
    if (QFileInfo(staging).isSymLink()) {
        QFile::remove(staging);  // the link itself, never what it points at
    } else {
        QDir(staging).removeRecursively();
    }
    if (!ensurePrivateDir(staging)) {
        return false;
    }
    const bool replaced = fill(staging) && swapIn(staging, into + QLatin1Char('/') + frameSet);
    // The old folder after a swap, else the unfinished new one.
    QDir(staging).removeRecursively();
    return replaced;
}

QMap<QString, int> bake(const QList<StateVideo>& videos, const QString& into, int framesPerState, int canvas,
                        const SubjectLift& lift, QMap<QString, BakeProblem>* problems) {
    QMap<QString, BakeProblem> why;
    QMap<QString, int> result;
    auto report = [&] {
        if (problems != nullptr) {
            *problems = why;
        }
        return result;
    };
    removeStaleStaging(into);
    // Every frame allocates and frees the same arrays again: they stay with the process until the bake ends.
    const HeldMemory held;
    const auto tempRoot = PrivateTempDir::path();
    QTemporaryDir temp(tempRoot.value_or(QString()) + QStringLiteral("/bake-XXXXXX"));
    if (!tempRoot || !temp.isValid()) {
        for (const StateVideo& video : videos) {
            why[video.state] = BakeProblem::writeFailed;
        }
        return report();
    }
    // Frames are keyed a few at a time on threads of their own, one for every two cores: the bake runs behind
    // the user's own work, and each thread holds a frame's worth of pixels and arrays for the next frame
    // (about 50 MB at 1080×1920), so every further thread adds to the peak what it adds little to the speed.
    // A thread per core took four cores past twice the peak memory of ffmpeg's key of the same clip.
    QThreadPool keying;
    keying.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 2, kKeyingThreads));
    std::optional<QRect> cropBox;
    QList<KeyedState> kept;
    for (qsizetype i = 0; i < videos.size(); ++i) {
        if (!isSafePathComponent(videos[i].state)) {
            why[videos[i].state] = BakeProblem::badName;
            continue;
        }
        KeyedState keyed = keyClip(videos[i], framesPerState, lift, keying, temp.path(), i);
        if (keyed.problem) {
            why[keyed.state] = *keyed.problem;
            if (*keyed.problem == BakeProblem::writeFailed) {
                result[keyed.state] = 0;
            }
            continue;
        }
        if (keyed.box) {
            cropBox = cropBox ? cropBox->united(*keyed.box) : *keyed.box;
        }
        kept << std::move(keyed);
    }
    for (const KeyedState& keyed : kept) {
        why[keyed.state] = BakeProblem::nothingVisible;  // until it has frames
    }
    if (!cropBox || cropBox->isEmpty()) {
        return report();  // the disk stays as it was
    }
    const QSize size = outputSize(cropBox->size(), canvas);
    if (size.width() < 1 || size.height() < 1 || cropBox->width() <= 1 || cropBox->height() <= 1) {
        // Every frame would be skipped: each kept state is written with no file.
        for (const KeyedState& keyed : kept) {
            result[keyed.state] = 0;
        }
        return report();
    }
    const double scale = fitScale(cropBox->size(), size);
    const QString folderName = QFileInfo(QDir::cleanPath(into)).fileName();
    for (const KeyedState& keyed : kept) {
        const std::optional<int> written = writeState(keyed, into, folderName, *cropBox, size, scale);
        result[keyed.state] = written.value_or(0);
        if (!written) {
            why[keyed.state] = BakeProblem::writeFailed;
        } else if (*written > 0) {
            why.remove(keyed.state);
        }
    }
    return report();
}

QThreadPool& bakeThreads() {
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    (void)sized;
    return pool;
}

PetImageMaker::ModeReport bakeModeLine(const QString& value, const SubjectLift& lift) {
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    const QString folder = value.mid(colon + 1);
    QList<StateVideo> videos;
    for (const QString& item : value.left(colon).split(QLatin1Char(','))) {
        const QStringList pieces = item.split(QLatin1Char('='));
        if (pieces.size() == 2) {
            videos << StateVideo{pieces[0], pieces[1]};
        }
    }
    QMap<QString, BakeProblem> problems;
    const QMap<QString, int> baked = bake(videos, folder, 60, 512, lift, &problems);
    QStringList entries;
    for (auto it = baked.constBegin(); it != baked.constEnd(); ++it) {
        entries << QLatin1Char('"') + it.key() + QStringLiteral("\": ") + QString::number(it.value());
    }
    const QString map = entries.isEmpty()
                            ? QStringLiteral("[:]")
                            : QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
    PetImageMaker::ModeReport report{
        QStringLiteral("[BAKE] ") + map + QStringLiteral(" → ") + folder + QLatin1Char('\n'),
        !videos.isEmpty()};
    if (videos.isEmpty()) {
        report.text += QStringLiteral("[BAKE] failed: no <state>=<clip> item\n");
    }
    for (auto it = problems.constBegin(); it != problems.constEnd(); ++it) {
        report.text += QStringLiteral("[BAKE] ") + it.key() + QStringLiteral(" failed: ") +
                       describe(it.value()) + QLatin1Char('\n');
        report.ok = false;
    }
    return report;
}

}  // namespace orvik::PetAnimator
