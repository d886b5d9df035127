#pragma once

#include "core/Result.h"

// Errors the store's own jobs end with when they are stopped rather than failed.
namespace orvik::JobErrors {

// A job replaced by a newer one or cancelled: the failure classifier reads it as a cancel.
inline Error cancelled() {
    return Error{ErrorSource::Cancelled, 0, QStringLiteral("CancellationError")};
}

// What a step returns when the store went away under it; nobody reads it.
inline Error storeGone() {
    return Error{ErrorSource::Cancelled, 0, QStringLiteral("the store is gone")};
}

}  // namespace orvik::JobErrors
