#include "platform/SecretBackend.h"

#include <QThreadPool>
#include <atomic>

namespace orvik {

namespace {

// Read on the call thread too.
std::atomic<SecretBackend*> sharedBackend = nullptr;

// Answers like a secret service that cannot be reached.
class NoSecretStore final : public SecretBackend {
public:
    std::optional<QString> read(const QString&, const QString&) override { return std::nullopt; }
    bool save(const QString&, const QString&, const QString&) override { return false; }
    bool remove(const QString&, const QString&) override { return false; }
};

QString key(const QString& service, const QString& account) {
    return service + QChar(0) + account;
}

}  // namespace

SecretBackend& SecretBackend::shared() {
    if (SecretBackend* backend = sharedBackend.load()) {
        return *backend;
    }
    static NoSecretStore none;
    return none;
}

void SecretBackend::setShared(SecretBackend* backend) {
    callThread().waitForDone();
    sharedBackend = backend;
}

QThreadPool& SecretBackend::callThread() {
    // Never destroyed: its thread must outlast every static object a call may still touch.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

std::optional<QString> MemorySecretBackend::read(const QString& service, const QString& account) {
    QMutexLocker lock(&mutex_);
    if (unavailable_) {
        return std::nullopt;
    }
    const auto it = items_.constFind(key(service, account));
    return it == items_.constEnd() ? std::nullopt : std::optional(*it);
}

bool MemorySecretBackend::save(const QString& service, const QString& account, const QString& value) {
    QMutexLocker lock(&mutex_);
    if (unavailable_ || refusesSaves_) {
        return false;
    }
    items_.insert(key(service, account), value);
    return true;
}

bool MemorySecretBackend::remove(const QString& service, const QString& account) {
    QMutexLocker lock(&mutex_);
    if (unavailable_) {
        return false;
    }
    items_.remove(key(service, account));
    return true;
}

int MemorySecretBackend::count() const {
    QMutexLocker lock(&mutex_);
    return int(items_.size());
}

}  // namespace orvik
