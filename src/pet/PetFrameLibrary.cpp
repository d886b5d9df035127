#include "pet/PetFrameLibrary.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrentRun>
#include <algorithm>
#include <optional>

#include "core/Diagnostics.h"
#include "pet/OrvikSprites.h"
#include "platform/ImageFile.h"

namespace orvik {

namespace {

const QRectF kUnitRect(0, 0, 1, 1);

static_assert(PetFrameLibrary::kFirstFrames <= ImageFile::kReadersAtOnce);

// Whether a file reads as a picture shows as well at this many pixels a side as at full size.
constexpr int kTrySide = 64;

// The files of a frame set, in no particular order: its sequence, else its single image.
QStringList unorderedFrameFiles(const QString& petId, const QString& frameSet) {
    QStringList files = OrvikSprites::sequencePaths(petId, frameSet);
    if (files.isEmpty()) {
        if (const auto single = OrvikSprites::singlePath(petId, frameSet)) {
            files << *single;
        }
    }
    return files;
}

// The first kMaxFramesPerSet of the files in play order: the ones read.
QStringList capped(const QStringList& files) {
    return OrvikSprites::sortFramePaths(files).mid(0, PetFrameLibrary::kMaxFramesPerSet);
}

// The files of a frame set that are read, in play order; a set past the cap is said in one "[PET]" line.
QStringList filesToRead(const QString& petId, const QString& frameSet) {
    const QStringList all = unorderedFrameFiles(petId, frameSet);
    const QStringList files = capped(all);
    if (files.size() < all.size()) {
        Diagnostics::line("PET",
                          QStringLiteral("frame set capped: persona=%1 set=%2 frames=%3 read=%4 left_out=%5")
                              .arg(petId, frameSet)
                              .arg(all.size())
                              .arg(files.size())
                              .arg(all.size() - files.size()));
    }
    return files;
}

// One frame as a texture, decoded at no more than `side` pixels and cropped; null when the file is no
// picture. Touches nothing shared, so worker threads may read frames side by side.
SpriteTexturePtr frameTexture(const PetFrameLibrary::FrameReader& read, const QString& file,
                              const QRectF& crop, int side) {
    auto texture = SpriteTexture::fromImage(read(file, side));
    if (!texture) {
        return nullptr;
    }
    texture->setFiltering(TextureFiltering::nearest);
    if (crop != kUnitRect) {
        texture = texture->subTexture(crop);
        texture->setFiltering(TextureFiltering::nearest);
    }
    return texture;
}

QList<SpriteTexturePtr> shown(const QList<SpriteTexturePtr>& textures) {
    QList<SpriteTexturePtr> out;
    std::copy_if(textures.begin(), textures.end(), std::back_inserter(out),
                 [](const SpriteTexturePtr& t) { return t != nullptr; });
    return out;
}

// Runs `then` on `receiver`'s thread once `future` is done, always from the event loop, and never once
// `receiver` is gone. (A continuation with a context object reads that context on the worker's thread, where
// it may be being deleted at that moment.)
template <typename T, typename F>
void whenDone(QFuture<T> future, QObject* receiver, F then) {
    auto* watcher = new QFutureWatcher<T>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver,
                     [watcher, then = std::move(then)]() mutable {
                         watcher->deleteLater();
                         then(watcher->future());
                     });
    watcher->setFuture(future);
}

}  // namespace

struct PetFrameLibrary::PlannedSet {
    QString name;
    QStringList files;
};

PetFrameLibrary::PetFrameLibrary(FrameReader read)
    : read_(read ? std::move(read) : FrameReader(&OrvikSprites::readFrame)),
      receiver_(std::make_unique<QObject>()) {
    // The pool has to outlive every library, a library kept in a static too: made first, it is taken down
    // last.
    decodeThreads();
}

PetFrameLibrary::PetFrameLibrary(const PetFrameLibrary& other)
    : read_(other.read_),
      pets_(other.pets_),
      decoded_(other.decoded_),
      side_(other.side_),
      receiver_(std::make_unique<QObject>()) {
    decodeThreads();
}

PetFrameLibrary::~PetFrameLibrary() {
    // The reader handed in (and what it captured) may not outlive this library, and a read still under way at
    // the program's end would meet an image system already taken down: what is left of this library's reads
    // is dropped, and the frames being read end here. Another library's reads, and whatever else the threads
    // do, go on without holding up this one.
    for (QFuture<void>& work : running_) {
        work.cancel();
    }
    for (QFuture<void>& work : running_) {
        work.waitForFinished();  // one not begun is taken off the threads' queue
    }
}

void PetFrameLibrary::track(const QFuture<void>& work) {
    running_.removeIf([](const QFuture<void>& w) { return w.isFinished(); });
    running_ << work;
}

bool PetFrameLibrary::awaitsFirstFrames(const QString& petId) const {
    const auto loading = loading_.constFind(petId);
    return loading != loading_.constEnd() && loading->awaitingFirst;
}

QList<SpriteTexturePtr> PetFrameLibrary::frames(const QString& petId, const QString& frameSet) {
    Pet& pet = pets_[petId];
    if (const auto cached = pet.frames.constFind(frameSet); cached != pet.frames.constEnd()) {
        return *cached;
    }
    if (awaitsFirstFrames(petId)) {
        return {};  // they are on their way; read here, they would hold up this thread
    }
    const QStringList files = filesToRead(petId, frameSet);
    const QRectF crop = OrvikSprites::isDiskBakedPersona(petId) ? kUnitRect : contentRect(petId);
    QList<SpriteTexturePtr> textures;
    for (const QString& file : files) {
        ++decoded_;
        if (auto texture = frameTexture(read_, file, crop, side_)) {
            textures << texture;
        }
    }
    pets_[petId].frames.insert(frameSet, textures);
    pets_[petId].readable.remove(frameSet);
    return textures;
}

int PetFrameLibrary::frameCount(const QString& petId, const QString& frameSet) {
    Pet& pet = pets_[petId];
    if (const auto cached = pet.frames.constFind(frameSet); cached != pet.frames.constEnd()) {
        return int(cached->size());
    }
    if (awaitsFirstFrames(petId)) {
        return 0;
    }
    QStringList files = unorderedFrameFiles(petId, frameSet);
    if (files.size() > kMaxFramesPerSet) {
        files = capped(files);
    }
    auto readable = pet.readable.constFind(frameSet);
    if (readable == pet.readable.constEnd()) {
        int found = 0;
        for (qsizetype i = 0; i < files.size() && found < 2; ++i) {
            ++decoded_;
            found += read_(files[i], kTrySide).isNull() ? 0 : 1;
        }
        readable = pet.readable.insert(frameSet, found);
    }
    return *readable < 2 ? *readable : int(files.size());
}

QRectF PetFrameLibrary::contentRect(const QString& petId) {
    Pet& pet = pets_[petId];
    if (!pet.contentRect) {
        pet.contentRect = OrvikSprites::measureContentRect(petId);
    }
    return *pet.contentRect;
}

void PetFrameLibrary::reload(const QString& petId) {
    pets_.remove(petId);
}

void PetFrameLibrary::setFrameSide(int side) {
    side_ = std::max(side, 1);
}

QThreadPool& PetFrameLibrary::decodeThreads() {
    // Not Qt's shared pool: Qt's own image work (a smooth scale or a conversion, on any thread, the main one
    // included) waits for threads of that pool, and a frame of 8192 pixels a side takes a second or more to
    // decode. Nothing run here waits for anything else run here.
    static QThreadPool pool;
    static const bool sized = [] {
        // A frame read smaller than it is comes a few rows at a time, so a thread holds little memory
        // whatever the frame's size: as many as there are cores, and two on one, so that a large frame does
        // not hold up a small one.
        pool.setMaxThreadCount(std::max(QThread::idealThreadCount(), 2));
        return true;
    }();
    (void)sized;
    return pool;
}

bool PetFrameLibrary::holdsFrames(const QString& petId) const {
    const auto pet = pets_.constFind(petId);
    return pet != pets_.constEnd() && pet->frames.contains(QStringLiteral("idle"));
}

void PetFrameLibrary::load(const QString& petId, QObject* context, std::function<void()> done) {
    Loading& loading = loading_[petId];
    const quint64 number = ++loading.number;
    for (QFuture<void>& read : loading.reads) {
        read.cancel();  // what it still had to decode is of no use now
    }
    loading.reads.clear();
    loading.awaitingFirst = true;
    loading.waiting.removeIf([context](const Waiter& w) { return w.context == context || !w.context; });
    loading.waiting << Waiter{context, std::move(done)};
    // Frames of the data folder may be of any size: every set is read here, none later on this thread. A
    // built-in pet's compiled-in frames are small, and but for its standing loop are read as they are played.
    const bool uncropped = OrvikSprites::isDiskBakedPersona(petId);
    QStringList names = uncropped ? OrvikSprites::availableStateNames(petId) : QStringList();
    // The idle set first: it is what the pet shows first.
    names.removeAll(QStringLiteral("idle"));
    names.prepend(QStringLiteral("idle"));
    // Which files each set has is looked up here (a few folder listings, and the play order's collation,
    // which is not for two threads at once); only the decoding goes to the workers.
    QList<PlannedSet> plan;
    for (const QString& name : names) {
        plan << PlannedSet{name, filesToRead(petId, name)};
    }
    const std::optional<QRectF> held = pets_.value(petId).contentRect;
    const std::optional<QRectF> crop = uncropped ? std::optional<QRectF>(kUnitRect) : held;
    if (crop) {
        decode(petId, number, plan, *crop, std::nullopt);
        return;
    }
    QFuture<QRectF> measuring = QtConcurrent::run(&decodeThreads(), &OrvikSprites::measureContentRect, petId);
    track(QFuture<void>(measuring));
    loading.reads << QFuture<void>(measuring);
    whenDone(measuring, receiver_.get(), [this, petId, number, plan](QFuture<QRectF> measured) {
        if (loading_.value(petId).number == number && measured.resultCount() > 0) {
            decode(petId, number, plan, measured.result(), measured.result());
        }
    });
}

// Every frame of every set side by side (a large frame costs its whole size to decode, whatever the size it
// is read at), each a task of its own, queued in play order with the idle set first. Each part is held as
// soon as its frames are in: the idle set's first frames, so that the pet shows without waiting for the rest;
// then the whole idle set; then each other set.
void PetFrameLibrary::decode(const QString& petId, quint64 number, const QList<PlannedSet>& plan, QRectF crop,
                             std::optional<QRectF> measured) {
    // Files [from, end) of the read, held with those from `begin`, where the part's set starts.
    struct Part {
        QString set;
        qsizetype begin = 0;
        qsizetype from = 0;
        qsizetype end = 0;
        bool held = false;
    };
    struct Progress {
        QList<Part> parts;
        QList<QFuture<SpriteTexturePtr>> reads;
        bool first = true;
    };
    const auto progress = std::make_shared<Progress>();
    QStringList files;
    for (const PlannedSet& set : plan) {
        const qsizetype begin = files.size();
        files << set.files;
        qsizetype from = begin;
        if (set.name == QLatin1String("idle") && set.files.size() > kFirstFrames) {
            progress->parts << Part{set.name, begin, begin, begin + kFirstFrames};
            from = begin + kFirstFrames;
        }
        progress->parts << Part{set.name, begin, from, files.size()};
    }
    const auto arrived = [this, petId, number, plan, measured, progress] {
        if (loading_.value(petId).number != number) {
            return;
        }
        bool more = false;
        for (Part& part : progress->parts) {
            bool in = !part.held;
            for (qsizetype i = part.begin; in && i < part.end; ++i) {
                in = progress->reads[i].isFinished();
            }
            if (!in && progress->first) {
                break;  // nothing is held before the idle set's first frames
            }
            if (!in) {
                continue;
            }
            if (std::exchange(progress->first, false)) {
                // What was held of the pet goes; the sets still to come are held empty meanwhile, so that
                // no scene reads them on this thread.
                Pet pet;
                for (const PlannedSet& set : plan) {
                    pet.frames.insert(set.name, {});
                }
                pet.contentRect = measured ? measured : pets_.value(petId).contentRect;
                pets_.insert(petId, pet);
                loading_[petId].awaitingFirst = false;
            }
            QList<SpriteTexturePtr> textures;
            for (qsizetype i = part.begin; i < part.end; ++i) {
                const QFuture<SpriteTexturePtr>& read = progress->reads[i];
                textures << (read.resultCount() > 0 ? read.result() : nullptr);
            }
            pets_[petId].frames.insert(part.set, shown(textures));
            decoded_ += part.end - part.from;
            part.held = more = true;
        }
        if (std::all_of(progress->parts.begin(), progress->parts.end(),
                        [](const Part& p) { return p.held; })) {
            // The reads hold their textures as long as they are kept.
            loading_[petId].reads.clear();
            running_.removeIf([](const QFuture<void>& w) { return w.isFinished(); });
        }
        if (more) {
            framesArrived(petId);
        }
    };
    Loading& loading = loading_[petId];
    for (const QString& file : files) {
        const QFuture<SpriteTexturePtr> read = QtConcurrent::run(
            &decodeThreads(),
            [read = read_, file, crop, side = side_] { return frameTexture(read, file, crop, side); });
        progress->reads << read;
        track(QFuture<void>(read));
        loading.reads << QFuture<void>(read);
        whenDone(read, receiver_.get(), [arrived](const QFuture<SpriteTexturePtr>&) { arrived(); });
    }
    if (files.isEmpty()) {
        // Nothing to read: the pet is held with its sets empty, from the event loop as any read ends.
        QTimer::singleShot(0, receiver_.get(), arrived);
    }
}

void PetFrameLibrary::framesArrived(const QString& petId) {
    // A caller may load again from its `done`: that one waits for the next read.
    const QList<Waiter> waiting = std::exchange(loading_[petId].waiting, {});
    for (const Waiter& waiter : waiting) {
        if (waiter.context) {
            waiter.done();
        }
    }
    listeners_.removeIf([](const Listener& l) { return l.owner.expired(); });
    for (const Listener& listener : QList<Listener>(listeners_)) {
        if (!listener.owner.expired()) {
            listener.arrived(petId);
        }
    }
}

void PetFrameLibrary::whenFramesArrive(std::weak_ptr<const void> owner,
                                       std::function<void(const QString& petId)> arrived) {
    listeners_ << Listener{std::move(owner), std::move(arrived)};
}

}  // namespace orvik
