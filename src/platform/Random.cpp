/*
 * Chooses between an optional seeded generator and Qt's global one.
 */
#include "platform/Random.h"

#include <optional>

namespace orvik {

namespace {
std::optional<QRandomGenerator> seeded;
}

QRandomGenerator& Random::shared() {
    return seeded ? *seeded : *QRandomGenerator::global();
}

void Random::seed(quint32 value) {
    // Seeding again restarts the sequence.
    seeded.emplace(value);
}

void Random::reset() {
    seeded.reset();
}

}  // namespace orvik
