/*
 * Holds the process-wide pointer to the secret store, with a fallback that stores nothing when
 * none is installed, and a store that keeps its items in a hash. Calls that must not block the
 * main thread go to a one-thread pool, which is drained before the pointer changes. The in-memory
 * store runs its reads, saves and removals under one mutex and notes them before deciding the
 * outcome, so refused calls show up in a watch too.
 */
#include "platform/SecretBackend.h"

#include <QCoreApplication>
#include <QThread>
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
    Result<void> save(const QString&, const QString&, const QString&) override { return unreachable(); }
    Result<void> remove(const QString&, const QString&) override { return unreachable(); }

private:
    static Error unreachable() { return {ErrorSource::keychain, 0, QStringLiteral("no secret store")}; }
};

// The null character keeps pairs apart that would otherwise run together: "ab" with "c" and "a"
// with "bc" would both give "abc".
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
    // Draining first lets queued calls finish with the old backend. A task on this pool must not
    // call this, since it would wait for itself.
    callThread().waitForDone();
    // The pointer is not owned: the old backend is not deleted here, and the new one must outlive
    // its use.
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

namespace {

Error memoryUnavailable() {
    return {ErrorSource::keychain, 0, QStringLiteral("the secret store is unavailable")};
}

}  // namespace

// Callers already hold mutex_, which is not recursive, so this must not lock it again.
void MemorySecretBackend::noteThread(const char* call, const QString& service, const QString& account) {
    if (!watching_) {
        return;
    }
    ++watchedCalls_;
    const QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        mainThreadCalls_ << QLatin1String(call) + QLatin1Char(' ') + service + QLatin1Char('/') + account;
    }
}

void MemorySecretBackend::watchMainThread(bool watch) {
    QMutexLocker lock(&mutex_);
    watching_ = watch;
    // Stopping a watch keeps its notes and count, so they can be read afterwards.
    if (watch) {
        mainThreadCalls_.clear();
        watchedCalls_ = 0;
    }
}

int MemorySecretBackend::watchedCalls() const {
    QMutexLocker lock(&mutex_);
    return watchedCalls_;
}

QStringList MemorySecretBackend::mainThreadCalls() const {
    QMutexLocker lock(&mutex_);
    return mainThreadCalls_;
}

std::optional<QString> MemorySecretBackend::read(const QString& service, const QString& account) {
    QMutexLocker lock(&mutex_);
    noteThread("read", service, account);
    if (unavailable_) {
        return std::nullopt;
    }
    const auto it = items_.constFind(key(service, account));
    return it == items_.constEnd() ? std::nullopt : std::optional(*it);
}

Result<void> MemorySecretBackend::save(const QString& service, const QString& account, const QString& value) {
    QMutexLocker lock(&mutex_);
    noteThread("save", service, account);
    if (unavailable_) {
        return memoryUnavailable();
    }
    // A refused save leaves an earlier value in place.
    if (refusesSaves_) {
        return Error{ErrorSource::keychain, 0, QStringLiteral("the collection is locked")};
    }
    items_.insert(key(service, account), value);
    return {};
}

Result<void> MemorySecretBackend::remove(const QString& service, const QString& account) {
    QMutexLocker lock(&mutex_);
    noteThread("remove", service, account);
    if (unavailable_) {
        return memoryUnavailable();
    }
    items_.remove(key(service, account));
    return {};
}

int MemorySecretBackend::count() const {
    QMutexLocker lock(&mutex_);
    return int(items_.size());
}

}  // namespace orvik
