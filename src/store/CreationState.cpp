#include "store/CreationState.h"

#include "platform/HttpClient.h"

namespace orvik {

CreationState::CreationState(QObject* parent) : QObject(parent), cloudBridge_(HttpClient::shared()) {}

CreationState::~CreationState() = default;

CancelToken CreationState::startGeneration() {
    const quint64 waiting = approvalGate_.waiter();
    CancelToken next = generationToken_.renew();
    if (waiting != 0) {
        QMetaObject::invokeMethod(
            this,
            [this, waiting] { approvalGate_.resolveWaiter(waiting, ImageApprovalGate::Verdict::abandoned); },
            Qt::QueuedConnection);
    }
    return next;
}

}  // namespace orvik
