#pragma once

#include "core/Result.h"

// The error a pet-making job ends with when it is stopped rather than failed.
namespace orvik::JobErrors {

// A job replaced by a newer one, cancelled, or whose maker went away: the failure classifier reads it as a
// cancel.
inline Error cancelled() {
    return Error{ErrorSource::cancelled, 0, QStringLiteral("CancellationError")};
}

}  // namespace orvik::JobErrors
