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
    // The textures of a frame set in play order (see OrvikSprites for where they come from), nearest-filtered
    // and, for a pet without any data-folder frame set, cropped to contentRect(). Possibly empty.
    QList<SpriteTexturePtr> frames(const QString& petId, const QString& frameSet);
    // How many frames the frame set has: the textures once they were read, else its frame files, without
    // decoding any (a file that turns out to be no readable image is left out only when the frames are read).
    int frameCount(const QString& petId, const QString& frameSet) const;
    // Frame files decoded so far.
    qint64 decodedFrames() const { return decoded_; }
    // The pet's crop square in texture coordinates (origin bottom-left); measured once per pet.
    QRectF contentRect(const QString& petId);
    // Forgets what was read of that pet.
    void reload(const QString& petId);

private:
    struct Pet {
        QHash<QString, QList<SpriteTexturePtr>> frames;
        std::optional<QRectF> contentRect;
    };
    QHash<QString, Pet> pets_;
    qint64 decoded_ = 0;
};

}  // namespace orvik
