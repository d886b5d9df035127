/*
 * Constructs the creation state, handing the HTTP clients on to cloudBridge_.
 */
#include "store/CreationState.h"

#include "platform/HttpClients.h"

namespace orvik {

CreationState::CreationState(HttpClients& http, QObject* parent) : QObject(parent), cloudBridge_(http) {}

CreationState::~CreationState() = default;

}  // namespace orvik
