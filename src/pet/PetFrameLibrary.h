#pragma once

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

#include "sprite/SpriteTexture.h"

namespace orvik {

// The sprite textures of the pets on show, keyed by pet id, so scenes of different pets (the desktop pet and
// a studio preview) share one library without touching each other's frames. A pet's entries stay until
// reload() of that pet, so frames baked after a first lookup appear once the pet is switched to again. Main
// thread only.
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

private:
    struct Pet {
        QHash<QString, QList<SpriteTexturePtr>> frames;
        // Sets not read yet: how many of their files were found to read as pictures (counted up to 2).
        QHash<QString, int> readable;
        std::optional<QRectF> contentRect;
    };
    QHash<QString, Pet> pets_;
    qint64 decoded_ = 0;
};

}  // namespace orvik
