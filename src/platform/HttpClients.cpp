/*
 * Fixes the time limits of the specialised clients when the set is built.
 */
#include "platform/HttpClients.h"

#include <chrono>

namespace orvik {

using namespace std::chrono_literals;

// Values fill Defaults by position: timeout, then totalTimeout; size limits keep their defaults,
// and `general` is default-constructed.
HttpClients::HttpClients()
    : cloudPet(HttpClient::Defaults{300s, 600s}),
      relay(HttpClient::Defaults{600s, 600s}),
      render(HttpClient::Defaults{120s, 300s}),
      style(HttpClient::Defaults{60s, 180s}),
      design(HttpClient::Defaults{90s, 180s}) {}

}  // namespace orvik
