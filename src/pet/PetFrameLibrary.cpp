#include "pet/PetFrameLibrary.h"

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QtConcurrentMap>
#include <QtConcurrentRun>
#include <algorithm>
#include <optional>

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
SpriteTexturePtr frameTexture(const QString& file, const QRectF& crop, int side) {
    auto texture = SpriteTexture::fromImage(OrvikSprites::readFrame(file, side));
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

// What a load read: each set's textures and, for a pet cropped to its content, the crop it measured.
struct LoadedPet {
    QHash<QString, QList<SpriteTexturePtr>> frames;
    std::optional<QRectF> contentRect;
    qint64 decoded = 0;
};

struct PlannedSet {
    QString name;
    QStringList files;
};

LoadedPet readPlanned(const QString& petId, const QList<PlannedSet>& plan, std::optional<QRectF> crop,
                      bool measure, int side) {
    LoadedPet loaded;
    if (measure) {
        crop = OrvikSprites::measureContentRect(petId);
        loaded.contentRect = crop;
    }
    // Every frame of every set side by side: a large frame costs its whole size to decode, whatever the size
    // it is read at.
    QStringList files;
    for (const PlannedSet& set : plan) {
        files << set.files;
    }
    const QRectF cut = crop.value_or(kUnitRect);
    const QList<SpriteTexturePtr> textures = QtConcurrent::blockingMapped<QList<SpriteTexturePtr>>(
        files, [cut, side](const QString& file) { return frameTexture(file, cut, side); });
    qsizetype at = 0;
    for (const PlannedSet& set : plan) {
        loaded.frames.insert(set.name, shown(textures.mid(at, set.files.size())));
        at += set.files.size();
    }
    loaded.decoded = files.size();
    return loaded;
}

}  // namespace

QList<SpriteTexturePtr> PetFrameLibrary::frames(const QString& petId, const QString& frameSet) {
    Pet& pet = pets_[petId];
    if (const auto cached = pet.frames.constFind(frameSet); cached != pet.frames.constEnd()) {
        return *cached;
    }
    const QStringList files = filesToRead(petId, frameSet);
    const QRectF crop = OrvikSprites::isDiskBakedPersona(petId) ? kUnitRect : contentRect(petId);
    QList<SpriteTexturePtr> textures;
    for (const QString& file : files) {
        ++decoded_;
        if (auto texture = frameTexture(file, crop, side_)) {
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

void PetFrameLibrary::setFrameSide(int side) {
    side_ = std::max(side, 1);
}

void PetFrameLibrary::load(const QString& petId, QObject* context, std::function<void()> done) {
    const quint64 number = ++loads_[petId];
    // Frames of the data folder may be of any size: every set is read here, none later on this thread. A
    // built-in pet's compiled-in frames are small, and but for its standing loop are read as they are played.
    const bool uncropped = OrvikSprites::isDiskBakedPersona(petId);
    QStringList names = uncropped ? OrvikSprites::availableStateNames(petId) : QStringList();
    if (!names.contains(QStringLiteral("idle"))) {
        names << QStringLiteral("idle");
    }
    // Which files each set has is looked up here (a few folder listings, and the play order's collation,
    // which is not for two threads at once); only the decoding goes to the workers.
    QList<PlannedSet> plan;
    for (const QString& name : names) {
        plan << PlannedSet{name, filesToRead(petId, name)};
    }
    const std::optional<QRectF> held = pets_.value(petId).contentRect;
    const std::optional<QRectF> crop = uncropped ? std::optional<QRectF>(kUnitRect) : held;
    const bool measure = !crop.has_value();
    auto finish = [this, petId, number, done = std::move(done)](const LoadedPet& loaded) {
        if (loads_.value(petId) != number) {
            return;
        }
        Pet pet;
        pet.frames = loaded.frames;
        pet.contentRect = loaded.contentRect ? loaded.contentRect : pets_.value(petId).contentRect;
        pets_.insert(petId, pet);
        decoded_ += loaded.decoded;
        done();
    };
    // A read that ends before its continuation is attached would run it inside this call; it always comes
    // from the event loop instead, so a caller never sees its pet change before load() returns.
    QtConcurrent::run(&readPlanned, petId, plan, crop, measure, side_)
        .then(context, [context, finish = std::move(finish)](const LoadedPet& loaded) mutable {
            QMetaObject::invokeMethod(
                context, [finish = std::move(finish), loaded] { finish(loaded); }, Qt::QueuedConnection);
        });
}

}  // namespace orvik
