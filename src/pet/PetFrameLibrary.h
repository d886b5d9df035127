#pragma once

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>

#include "pet/OrvikSprites.h"
#include "sprite/SpriteTexture.h"

class QObject;

namespace orvik {

// The sprite textures of the pets on show, keyed by pet id, so scenes of different pets (the desktop pet and
// a studio preview) share one library without touching each other's frames. A pet's entries stay until
// reload() of that pet, so frames baked after a first lookup appear once the pet is switched to again. Main
// thread only; load() decodes on worker threads.
class PetFrameLibrary {
public:
    // The most frames of one set that are read, in play order. A loop plays a few dozen; every frame read
    // holds up to 4 MB (1024 x 1024 pixels), so a folder of thousands would otherwise fill the memory.
    static constexpr int kMaxFramesPerSet = 240;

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
    // data-folder frames, whose frames are compiled in, "idle" alone) on worker threads at frameSide(), then,
    // back on `context`'s thread, holds them in place of what was held of the pet and calls `done`: a scene
    // shown afterwards reads no frame of the data folder on its own thread. Only the latest load
    // of a pet is kept; an earlier one that ends later is dropped without its `done`, and so is one whose
    // context is gone. The library must outlive `context`.
    void load(const QString& petId, QObject* context, std::function<void()> done);

private:
    struct Pet {
        QHash<QString, QList<SpriteTexturePtr>> frames;
        // Sets not read yet: how many of their files were found to read as pictures (counted up to 2).
        QHash<QString, int> readable;
        std::optional<QRectF> contentRect;
    };
    QHash<QString, Pet> pets_;
    qint64 decoded_ = 0;
    int side_ = OrvikSprites::kMaxFrameSide;
    // The number of the latest load of each pet.
    QHash<QString, quint64> loads_;
};

}  // namespace orvik
