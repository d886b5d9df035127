#pragma once

#include <QString>

namespace orvik {

// How the last pet-creation job ended.
struct GenOutcome {
    enum class Kind { failed, succeeded, imageRejected, abandoned };
    Kind kind = Kind::succeeded;
    QString message;         // failed only: the user text
    bool petUsable = false;  // failed only: whether the pet can be used all the same
    bool operator==(const GenOutcome&) const = default;
};

}  // namespace orvik
