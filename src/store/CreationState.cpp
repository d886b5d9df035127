#include "store/CreationState.h"

#include "platform/HttpClient.h"

namespace orvik {

CreationState::CreationState(QObject* parent) : QObject(parent), cloudBridge_(HttpClient::shared()) {}

CreationState::~CreationState() = default;

}  // namespace orvik
