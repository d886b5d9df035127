#pragma once

#include <QString>

namespace orvik {

// The action id or frame-set name the pet is asked to play (for example "alert"); it carries nothing else.
struct PetActionKind {
    QString rawValue;
    bool operator==(const PetActionKind&) const = default;
};

}  // namespace orvik
