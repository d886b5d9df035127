#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "pet/OrvikSprites.h"
#include "sprite/SpriteTexture.h"

class QObject;
class QThreadPool;

namespace orvik {

// The sprite textures of the pets on show, keyed by pet id, so scenes of different pets (the desktop pet and
// a studio preview) share one library without touching each other's frames. A pet's entries stay until
// reload() of that pet, so frames baked after a first lookup appear once the pet is switched to again. Main
// thread only; load() decodes on worker threads.
class PetFrameLibrary {
public:
    // How a frame file is decoded at no more than the given side: OrvikSprites::readFrame unless another
    // is given. Called on any thread.
    using FrameReader = std::function<QImage(const QString& path, int maxSide)>;

    explicit PetFrameLibrary(FrameReader read = {});
    // Waits for the frames of its loads that are being read (the others are not read), and for no other
    // work of decodeThreads().
    ~PetFrameLibrary();
    // Holds what `other` holds, and reads none of its loads.
    PetFrameLibrary(const PetFrameLibrary& other);
    PetFrameLibrary& operator=(const PetFrameLibrary&) = delete;

    // The most frames of one set that are read, in play order. A loop plays a few dozen; every frame read
    // holds up to 4 MB (1024 x 1024 pixels), so a folder of thousands would otherwise fill the memory.
    static constexpr int kMaxFramesPerSet = 240;

    // How many of the idle set's frames a load holds before the rest: enough for the pet to move, and as
    // many as the picture readers read at once, so that frames that are not PNG (each of which waits for a
    // reader) show after one read however large they are.
    static constexpr qsizetype kFirstFrames = 2;

    // The textures of a frame set in play order (see OrvikSprites for where they come from), nearest-filtered
    // and, for a pet without any data-folder frame set, cropped to contentRect(). Possibly empty. At most
    // kMaxFramesPerSet of them: the files after those are left out, said in one "[PET]" line when the set is
    // read.
    QList<SpriteTexturePtr> frames(const QString& petId, const QString& frameSet);
    // How many frames the frame set shows, for choosing among sets without holding their pictures: the
    // textures once they were read; else, when at least two of its files read as pictures, its files (at
    // most kMaxFramesPerSet); else how many read (0 or 1). Reading stops at the second picture; what was
    // found is kept until reload(), the pictures are not.
    int frameCount(const QString& petId, const QString& frameSet);
    // Frame files decoded so far, whether kept or only tried.
    qint64 decodedFrames() const { return decoded_; }
    // The pet's crop square in texture coordinates (origin bottom-left); measured once per pet.
    QRectF contentRect(const QString& petId);
    // Forgets what was read of that pet.
    void reload(const QString& petId);

    // The most pixels a frame read from now on has on its longer side: the size it is shown at (a picture
    // decoded larger would only cost memory and time). What is held stays as it was read.
    int frameSide() const { return side_; }
    void setFrameSide(int side);

    // Reads every frame set a scene of the pet plays from (its frame-set names and "idle"; of a pet without
    // data-folder frames, whose frames are compiled in, "idle" alone) on decodeThreads() at frameSide(),
    // the idle set first, and holds them back on the library's thread in place of what was held of the
    // pet, a part at a time: once the idle set's first kFirstFrames frames (all of a smaller set) are in,
    // it holds them, and the other sets empty, and calls `done` on `context`'s thread; the whole idle set
    // and each other set follow as they are in, each said to whenFramesArrive()'s listeners. A scene
    // shown afterwards reads no frame of the data folder on its own thread; nor does one shown before the
    // first frames are in, which finds no frames of the pet meanwhile (frames() and frameCount() give none
    // of what is not held yet) and shows its stand-in. Only the latest load of a pet is read to its end: the
    // frames an earlier one had not begun are not read. It calls the `done` of every context that asked for
    // the pet meanwhile, the last one each asked for, and none of a context that is gone.
    void load(const QString& petId, QObject* context, std::function<void()> done);
    // Whether the pet's frames were read (by load(), or its standing loop on its own), so that a scene
    // shown now reads none on its thread.
    bool holdsFrames(const QString& petId) const;

    // Calls `arrived` with a pet's id each time a load holds more of that pet's frames (see load()), as long
    // as `owner` lives.
    void whenFramesArrive(std::weak_ptr<const void> owner, std::function<void(const QString& petId)> arrived);

    // The threads that decode frames, for whatever else cuts pictures from a pet's frames.
    static QThreadPool& decodeThreads();

private:
    struct PlannedSet;
    void framesArrived(const QString& petId);
    void decode(const QString& petId, quint64 number, const QList<PlannedSet>& plan, QRectF crop,
                std::optional<QRectF> measured);

    // Whether a load of the pet is under way and holds none of its frames yet.
    bool awaitsFirstFrames(const QString& petId) const;
    // Keeps `work` (a read on decodeThreads()) for the destructor to wait for.
    void track(const QFuture<void>& work);

    struct Pet {
        QHash<QString, QList<SpriteTexturePtr>> frames;
        // Sets not read yet: how many of their files were found to read as pictures (counted up to 2).
        QHash<QString, int> readable;
        std::optional<QRectF> contentRect;
    };
    FrameReader read_;
    QHash<QString, Pet> pets_;
    qint64 decoded_ = 0;
    int side_ = OrvikSprites::kMaxFrameSide;
    struct Waiter {
        QPointer<QObject> context;
        std::function<void()> done;
    };
    struct Loading {
        quint64 number = 0;  // of the latest load
        // Until the latest load holds the idle set's first frames.
        bool awaitingFirst = false;
        // The latest load's reads, cancelled once a later load is asked for: what they have not begun is
        // not read.
        QList<QFuture<void>> reads;
        QList<Waiter> waiting;
    };
    QHash<QString, Loading> loading_;
    struct Listener {
        std::weak_ptr<const void> owner;
        std::function<void(const QString& petId)> arrived;
    };
    QList<Listener> listeners_;
    // Every read this library started that may not have ended.
    QList<QFuture<void>> running_;
    // Where reads come back to; gone with the library, and a read that comes back later with it.
    std::unique_ptr<QObject> receiver_;
};

}  // namespace orvik
