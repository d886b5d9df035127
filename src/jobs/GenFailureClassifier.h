#pragma once

#include <QString>

#include "core/Result.h"
#include "jobs/GenFailure.h"

namespace orvik {

// Turns whatever ended a creation or fill job into one classified failure. The generator's and the restyle's
// errors, a cancellation and an already classified failure are told apart by their source; every other
// error is classified by keywords in its text. Pure and never fails: every input yields a failure.
namespace GenFailureClassifier {

GenFailure classify(const Error& error);
// The keyword rules on a raw failure text; every result is resumable and keeps the trimmed text as technical.
GenFailure classifyRaw(const QString& text);

}  // namespace GenFailureClassifier
}  // namespace orvik
