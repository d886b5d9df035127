#pragma once

#include <ostream>

#include "core/VoiceHealth.h"

namespace orvik {

// GoogleTest shows a speech status by its label instead of its bytes. Header-only: only tests that link core
// include it.
inline void PrintTo(const VoiceHealth& health, std::ostream* os) {
    *os << health.label().toStdString();
}

}  // namespace orvik
