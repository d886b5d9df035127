#include "pet/PetFrameLibrary.h"

#include <QImage>

#include "core/Diagnostics.h"
#include "pet/OrvikSprites.h"

namespace orvik {

namespace {

const QRectF kUnitRect(0, 0, 1, 1);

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

}  // namespace

QList<SpriteTexturePtr> PetFrameLibrary::frames(const QString& petId, const QString& frameSet) {
    Pet& pet = pets_[petId];
    if (const auto cached = pet.frames.constFind(frameSet); cached != pet.frames.constEnd()) {
        return *cached;
    }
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
    pets_[petId].readable.remove(frameSet);
    return textures;
}

int PetFrameLibrary::frameCount(const QString& petId, const QString& frameSet) {
    Pet& pet = pets_[petId];
    if (const auto cached = pet.frames.constFind(frameSet); cached != pet.frames.constEnd()) {
        return int(cached->size());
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
            found += OrvikSprites::readFrame(files[i], kTrySide).isNull() ? 0 : 1;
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

}  // namespace orvik
