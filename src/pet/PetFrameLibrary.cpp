#include "pet/PetFrameLibrary.h"

#include <QImage>

#include "pet/OrvikSprites.h"

namespace orvik {

namespace {

const QRectF kUnitRect(0, 0, 1, 1);

// The files of a frame set in play order: its sequence, else its single image.
QStringList frameFiles(const QString& petId, const QString& frameSet) {
    QStringList files = OrvikSprites::sortFramePaths(OrvikSprites::sequencePaths(petId, frameSet));
    if (files.isEmpty()) {
        if (const auto single = OrvikSprites::singlePath(petId, frameSet)) {
            files << *single;
        }
    }
    return files;
}

}  // namespace

QList<SpriteTexturePtr> PetFrameLibrary::frames(const QString& petId, const QString& frameSet) {
    Pet& pet = pets_[petId];
    if (const auto cached = pet.frames.constFind(frameSet); cached != pet.frames.constEnd()) {
        return *cached;
    }
    const QStringList files = frameFiles(petId, frameSet);
    const QRectF crop = OrvikSprites::isDiskBakedPersona(petId) ? kUnitRect : contentRect(petId);
    QList<SpriteTexturePtr> textures;
    for (const QString& file : files) {
        ++decoded_;
        auto texture = SpriteTexture::fromImage(OrvikSprites::readFrame(file, OrvikSprites::kMaxFrameSide));
        if (!texture) {
            continue;
        }
        texture->setFiltering(TextureFiltering::nearest);
        if (crop != kUnitRect) {
            texture = texture->subTexture(crop);
            texture->setFiltering(TextureFiltering::nearest);
        }
        textures << texture;
    }
    pets_[petId].frames.insert(frameSet, textures);
    return textures;
}

int PetFrameLibrary::frameCount(const QString& petId, const QString& frameSet) const {
    if (const auto pet = pets_.constFind(petId); pet != pets_.constEnd()) {
        if (const auto cached = pet->frames.constFind(frameSet); cached != pet->frames.constEnd()) {
            return int(cached->size());
        }
    }
    return int(frameFiles(petId, frameSet).size());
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

}  // namespace orvik
