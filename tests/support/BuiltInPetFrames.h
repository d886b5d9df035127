#pragma once

#include <QString>
#include <memory>

#include "pet/OrvikSprites.h"
#include "pet/PetFrameLibrary.h"

namespace orvik::test {

// A frame library for one test that already holds what showing the default built-in pet reads: its content
// box (measured over frames of every set) and its idle loop. Those decodes cost a few tenths of a second,
// which a test process pays once here instead of in every case that shows or switches to the pet; any other
// frame set is read on first use, as the application's library would. Holding more than the pet shows at
// first made every process decode all of its couple of hundred frames. While the data folder holds a frame
// set of that pet the library starts empty and reads the folder, as the application's would.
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
            fresh.frames(petId(), QStringLiteral("idle"));
            return fresh;
        }();
        return library;
    }

    std::shared_ptr<PetFrameLibrary> library_ = std::make_shared<PetFrameLibrary>();
    bool held_ = false;
};

}  // namespace orvik::test
