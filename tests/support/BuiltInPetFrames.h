#pragma once

#include <QString>
#include <memory>

#include "pet/OrvikSprites.h"
#include "pet/PetFrameLibrary.h"

namespace orvik::test {

// A frame library for one test that already holds every frame set of the default built-in pet, as a fresh
// library would read them from the resources. Showing a pet reads all its frame sets (choosing the loop looks
// at each), and decoding the built-in pet's couple of hundred frames costs about half a second: a test
// process pays that once here instead of in every case that shows or switches to the pet. While the data
// folder holds a frame set of that pet the library starts empty and reads the folder, as the application's
// would.
class BuiltInPetFrames {
public:
    BuiltInPetFrames() {
        held_ = !OrvikSprites::isDiskBakedPersona(petId());
        if (held_) {
            library_ = std::make_shared<PetFrameLibrary>(decoded());
        }
    }

    const std::shared_ptr<PetFrameLibrary>& library() const { return library_; }

    // Whether switching to `pet` has to read its frames again: always, except for the built-in pet while the
    // library holds its resource frames and its data folder still has none (reading would give the same).
    bool needsReread(const QString& pet) {
        if (pet != petId()) {
            return true;
        }
        held_ = held_ && !OrvikSprites::isDiskBakedPersona(pet);
        return !held_;
    }

private:
    static const QString& petId() {
        static const QString id = QStringLiteral("orvik");
        return id;
    }
    // Decoded on first use, which a constructor makes only while the data folder holds none of its frames.
    static const PetFrameLibrary& decoded() {
        static const PetFrameLibrary library = [] {
            PetFrameLibrary fresh;
            fresh.contentRect(petId());
            for (const QString& frameSet : OrvikSprites::availableStateNames(petId())) {
                fresh.frames(petId(), frameSet);
            }
            return fresh;
        }();
        return library;
    }

    std::shared_ptr<PetFrameLibrary> library_ = std::make_shared<PetFrameLibrary>();
    bool held_ = false;
};

}  // namespace orvik::test
