#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/Clock.h"
#include "platform/ConnectionWatch.h"

namespace orvik {

namespace {

constexpr int kMaxRedirects = 10;
// What Qt's network thread may hold of an answer that has not been read yet: with a slow reader it stops
// taking bytes from the socket rather than buffering the whole answer.
constexpr qint64 kReadBufferBytes = 1 << 20;
// Kept of a refused download's body, for the caller's diagnostics.
constexpr qsizetype kErrorBodyLimit = 64 * 1024;

// Shared between the request's coroutine and the callbacks hooked to its reply, which may outlive each other.
struct Exchange {
    // Bounds the life of the exchange's timers and cancel hook from its start, before there is a reply; a
    // child of the client, so that the client's end also ends an exchange still waiting to connect.
    QPointer<QObject> anchor;
    QPointer<QNetworkReply> reply;
    bool sent = false;  // the reply exists (and may be gone already)
    // Set while the exchange waits for its server's addresses or its turn to connect: ends the wait.
    std::function<void()> stopWaiting;
    bool headArrived = false;
    // Given up (cancelled or out of time) before the answer's head was complete: its manager's network thread
    // may be stuck in that head (see ConnectionWatch), so the manager serves nothing else.
    bool abandoned = false;
    std::chrono::milliseconds idle{0};
    std::unique_ptr<TimerHandle> idleTimer;
    std::unique_ptr<TimerHandle> totalTimer;
    bool timedOut = false;
    bool redirectRefused = false;
    bool cancelled = false;
    // The answer declared a body past the request's limit, or sent more than it: nothing more is read.
    bool tooLarge = false;

    bool over() const { return sent && (!reply || reply->isFinished()); }
    bool givenUp() const { return timedOut || cancelled; }

    // Aborts on the next pass of the event loop: the timer or signal that decides it must not see the reply
    // finish (and the coroutine resume) from inside its own call.
    void abortSoon() {
        if (reply && !reply->isFinished()) {
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    }

    // Ends an exchange that ran out of time or was cancelled.
    void giveUp() {
        abandoned = abandoned || !headArrived;
        if (auto stop = std::exchange(stopWaiting, {})) {
            stop();
        }
        abortSoon();
    }

    // What gives the exchange up for `reason` (timedOut, cancelled) unless it is over.
    static std::function<void()> giverUp(const std::shared_ptr<Exchange>& self, bool Exchange::*reason) {
        return [weak = std::weak_ptr(self), reason] {
            if (auto ex = weak.lock(); ex && !ex->over()) {
                (*ex).*reason = true;
                ex->giveUp();
            }
        };
    }

    static void armIdle(const std::shared_ptr<Exchange>& self) {
        self->idleTimer =
            Clock::shared().start(self->idle, false, self->anchor, giverUp(self, &Exchange::timedOut));
    }
};

// A burst of exchanges (agent events by the hundred a second) leaves the allocator keeping the memory they
// held long after each gave it back: once none runs any more, what such a burst freed goes back to the
// system, off the main thread. Main thread only.
class ExchangeCount {
public:
    ExchangeCount() { ++running; }
    ~ExchangeCount() {
        ++endedSinceTrim;
        if (--running == 0 && endedSinceTrim >= kTrimAfter) {
            endedSinceTrim = 0;
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
            QThreadPool::globalInstance()->start([] { ::malloc_trim(0); });
#endif
        }
    }
    ExchangeCount(const ExchangeCount&) = delete;
    ExchangeCount& operator=(const ExchangeCount&) = delete;

private:
    static constexpr int kTrimAfter = 64;
    static inline int running = 0;
    static inline int endedSinceTrim = 0;
};

// Goes on with `handle` on a later pass of the main thread's event loop.
void resumeSoon(std::coroutine_handle<> handle) {
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
}

// The addresses of the exchange's host: the address itself, or what the resolver answers (the answer Qt
// itself then connects with, from the resolver's cache). None when the lookup failed or the wait was ended.
struct HostLookup {
    std::shared_ptr<Exchange> ex;
    QString host;
    QList<QHostAddress> addresses;

    bool await_ready() {
        if (const QHostAddress literal(host); !literal.isNull()) {
            addresses = {literal};
            return true;
        }
        return false;
    }
    void await_suspend(std::coroutine_handle<> handle) {
        struct State {
            bool done = false;
            int id = -1;
        };
        auto state = std::make_shared<State>();
        ex->stopWaiting = [handle, state] {
            if (!std::exchange(state->done, true)) {
                QHostInfo::abortHostLookup(state->id);
                resumeSoon(handle);
            }
        };
        // Nothing of the awaiter is touched once the answer came: it may have come at once.
        state->id = QHostInfo::lookupHost(host, ex->anchor.data(),
                                          [ex = ex, out = &addresses, handle, state](const QHostInfo& info) {
                                              if (!std::exchange(state->done, true)) {
                                                  ex->stopWaiting = {};
                                                  *out = info.addresses();
                                                  handle.resume();
                                              }
                                          });
    }
    QList<QHostAddress> await_resume() const { return addresses; }
};

// Resumes the coroutine when the reply has more bytes, finishes, or is destroyed.
struct ReplyProgress {
    QPointer<QNetworkReply> reply;
    QList<QMetaObject::Connection> connections;

    bool await_ready() const { return !reply || reply->isFinished() || reply->bytesAvailable() > 0; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto resume = [this, handle] {
            for (const auto& c : connections) {
                QObject::disconnect(c);
            }
            handle.resume();
        };
        QNetworkReply* r = reply.data();
        connections << QObject::connect(r, &QNetworkReply::readyRead, r, resume)
                    << QObject::connect(r, &QNetworkReply::finished, r, resume)
                    << QObject::connect(r, &QObject::destroyed, resume);
    }
    void await_resume() const {}
};

// Deletes `manager` once its last reply is gone. Its destructor waits up to 5 s for its network thread, which
// may be stuck in a flooded head (see ConnectionWatch) when the manager served an abandoned exchange: such a
// manager is deleted on a thread of its own.
void disposeWhenIdle(QNetworkAccessManager* manager, bool mayBeStuck) {
    auto disposed = std::make_shared<bool>(false);
    auto check = [manager, disposed, mayBeStuck] {
        if (*disposed || !manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly).isEmpty()) {
            return;
        }
        *disposed = true;
        if (!mayBeStuck) {
            manager->deleteLater();
            return;
        }
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("HttpClient disposal"));
        manager->moveToThread(thread);
        QObject::connect(thread, &QThread::started, [manager, thread] {
            delete manager;
            thread->quit();
        });
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    };
    for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
        QObject::connect(reply, &QObject::destroyed, manager, check, Qt::QueuedConnection);
    }
    check();
}

// One server address and port, the same however the address is written.
QString serverKey(const QHostAddress& address, quint16 port) {
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    return (v4 ? QHostAddress(ipv4) : address).toString() + QLatin1Char(' ') + QString::number(port);
}

// Over plain http one exchange at a time, per server address and port, opens its connection, so that the one
// new socket to that address is known to be that exchange's (see watchConnection()). An exchange whose host
// has several addresses takes them all at once, in its place in the line: none waits behind one that came
// later. Taken on the main thread, where the waiting exchanges go on; given back from any thread.
class ConnectTurns {
public:
    static ConnectTurns& instance() {
        static ConnectTurns turns;
        return turns;
    }

    // One exchange's place.
    struct Place {
        QSet<QString> servers;  // "address port"
        std::coroutine_handle<> waiting;
    };

    struct Wait {
        ConnectTurns& turns;
        std::shared_ptr<Place> place;
        std::shared_ptr<Exchange> ex;
        bool await_ready() const { return false; }
        bool await_suspend(std::coroutine_handle<> handle) const {
            const std::lock_guard lock(turns.mutex_);
            if (std::none_of(place->servers.begin(), place->servers.end(), [this](const QString& server) {
                    return turns.held_.contains(server) || turns.lines_.contains(server);
                })) {
                turns.held_ += place->servers;
                return false;
            }
            place->waiting = handle;
            for (const QString& server : place->servers) {
                turns.lines_[server].push_back(place);
            }
            ex->stopWaiting = [&turns = turns, place = place] { turns.withdraw(place); };
            return true;
        }
        // Whether the turn is held; not when the wait was ended.
        bool await_resume() const {
            ex->stopWaiting = {};
            const std::lock_guard lock(turns.mutex_);
            return !place->waiting;
        }
    };
    Wait take(std::shared_ptr<Place> place, std::shared_ptr<Exchange> ex) {
        return Wait{*this, std::move(place), std::move(ex)};
    }

    // The holder's connection is known, or will not be opened: the next ones waiting go on, on a later turn.
    void give(const Place& place) {
        const std::lock_guard lock(mutex_);
        held_ -= place.servers;
        advance(place.servers);
    }

private:
    // Leaves the line without a turn.
    void withdraw(const std::shared_ptr<Place>& place) {
        const std::lock_guard lock(mutex_);
        if (!leave(place)) {
            return;
        }
        resumeSoon(place->waiting);
        advance(place->servers);
    }

    // Takes `place` out of its servers' lines; false when it was in none.
    bool leave(const std::shared_ptr<Place>& place) {
        bool was = false;
        for (const QString& server : place->servers) {
            const auto line = lines_.find(server);
            if (line == lines_.end()) {
                continue;
            }
            const auto at = std::find(line->begin(), line->end(), place);
            if (at != line->end()) {
                line->erase(at);
                was = true;
            }
            if (line->empty()) {
                lines_.erase(line);
            }
        }
        return was;
    }

    // Starts the first in line at each of `servers` once all its servers are free and it is first at each.
    void advance(const QSet<QString>& servers) {
        for (const QString& server : servers) {
            const auto line = lines_.constFind(server);
            if (line == lines_.cend()) {
                continue;
            }
            const std::shared_ptr<Place> next = line->front();
            const bool free = std::all_of(next->servers.begin(), next->servers.end(), [&](const QString& s) {
                const auto at = lines_.constFind(s);
                return !held_.contains(s) && at != lines_.cend() && at->front() == next;
            });
            if (free) {
                leave(next);
                held_ += next->servers;
                resumeSoon(std::exchange(next->waiting, {}));
            }
        }
    }

    std::mutex mutex_;
    QSet<QString> held_;
    QHash<QString, std::deque<std::shared_ptr<Place>>> lines_;  // by server, in order
};

// An exchange's turn: given back once, whichever comes first.
struct ConnectTurn {
    std::shared_ptr<ConnectTurns::Place> place = std::make_shared<ConnectTurns::Place>();
    std::atomic<bool> held = false;

    void giveBack() {
        if (held.exchange(false)) {
            ConnectTurns::instance().give(*place);
        }
    }
    ~ConnectTurn() { giveBack(); }
};

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

NetError checkAddress(const QUrl& url, bool allowPlainHttp) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return NetError::badAddress;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return NetError::none;
    }
    if (scheme != QLatin1String("http")) {
        return NetError::badAddress;
    }
    return allowPlainHttp || HttpClient::isLoopbackHost(url.host()) ? NetError::none
                                                                    : NetError::insecureAddress;
}

NetError mapQtError(QNetworkReply::NetworkError e, bool hasStatus) {
    using E = QNetworkReply::NetworkError;
    // Qt reports 4xx and 5xx answers as content, protocol or server errors; to us they are answers.
    if (hasStatus && int(e) >= int(E::ContentAccessDenied)) {
        return NetError::none;
    }
    switch (e) {
        case E::NoError:
            return NetError::none;
        case E::TimeoutError:
        case E::ProxyTimeoutError:
            return NetError::timedOut;
        case E::RemoteHostClosedError:
        case E::ProxyConnectionClosedError:
            return NetError::connectionLost;
        case E::ConnectionRefusedError:
        case E::HostNotFoundError:
        case E::ProxyConnectionRefusedError:
        case E::ProxyNotFoundError:
            return NetError::cannotConnect;
        case E::TemporaryNetworkFailureError:
        case E::NetworkSessionFailedError:
        case E::BackgroundRequestNotAllowedError:
            return NetError::offline;
        case E::TooManyRedirectsError:
        case E::InsecureRedirectError:
            return NetError::redirectRefused;
        case E::OperationCanceledError:
            return NetError::cancelled;
        case E::ProtocolUnknownError:
            return NetError::badAddress;
        default:
            return NetError::other;
    }
}

void fail(HttpResponse& res, NetError error, const QString& qtText = {}) {
    res.error = error;
    res.errorText = error == NetError::other ? qtText : netErrorText(error);
}

// Splits buffered bytes into lines; what follows the last line break stays in the buffer.
template <typename Handler>
bool takeLines(QByteArray& pending, Handler&& handle) {
    qsizetype start = 0;
    for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n', start)) {
        QByteArray line = pending.mid(start, nl - start);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        start = nl + 1;
        if (!handle(line)) {
            pending.clear();
            return false;
        }
    }
    pending.remove(0, start);
    return true;
}

}  // namespace

QString netErrorText(NetError error) {
    switch (error) {
        case NetError::none:
            return {};
        case NetError::timedOut:
            return QStringLiteral("请求超时，请稍后重试。");
        case NetError::offline:
            return QStringLiteral("网络不可用，请检查连接后重试。");
        case NetError::connectionLost:
            return QStringLiteral("网络连接中断，请重试。");
        case NetError::cannotConnect:
            return QStringLiteral("无法连接到服务器，请稍后重试。");
        case NetError::badAddress:
            return QStringLiteral("地址无效。");
        case NetError::insecureAddress:
            return QStringLiteral("不安全的地址：明文 http 只允许连接本机。");
        case NetError::redirectRefused:
            return QStringLiteral("服务器的跳转不安全，已拒绝。");
        case NetError::httpStatus:
            return QStringLiteral("服务器返回了错误状态。");
        case NetError::fileError:
            return QStringLiteral("无法写入文件。");
        case NetError::cancelled:
            return QStringLiteral("请求已取消。");
        case NetError::tooLarge:
            return QStringLiteral("服务器返回的内容过大。");
        case NetError::other:
            return {};
    }
    return {};
}

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

std::optional<QJsonObject> HttpResponse::jsonObject() const {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

HttpClient::HttpClient(QObject* parent) : HttpClient(Defaults{}, parent) {}

HttpClient::HttpClient(Defaults defaults, QObject* parent) : QObject(parent), defaults_(defaults) {}

HttpClient::~HttpClient() = default;

QNetworkAccessManager* HttpClient::takeManager(bool fresh) {
    if (!fresh && !idle_.empty()) {
        QNetworkAccessManager* manager = idle_.back();
        idle_.pop_back();
        return manager;
    }
    auto* manager = new QNetworkAccessManager(this);
    // Every redirect is checked by the request that meets it (see run()).
    manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    return manager;
}

void HttpClient::giveBack(QNetworkAccessManager* manager, Reuse reuse) {
    if (!manager) {
        return;
    }
    if (reuse == Reuse::yes && idle_.size() < kIdleManagers) {
        idle_.push_back(manager);
        return;
    }
    manager->setParent(nullptr);
    disposeWhenIdle(manager, reuse == Reuse::mayBeStuck);
}

bool HttpClient::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    return run(std::move(request), Mode::buffer, {}, {});
}

QCoro::Task<HttpResponse> HttpClient::getJson(HttpRequest request) {
    request.method = "GET";
    request.header("Accept", "application/json");
    return run(std::move(request), Mode::buffer, {}, {});
}

QCoro::Task<HttpResponse> HttpClient::postJson(HttpRequest request, const QJsonObject& body) {
    request.method = "POST";
    request.header("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return run(std::move(request), Mode::buffer, {}, {});
}

QCoro::Task<HttpResponse> HttpClient::streamLines(HttpRequest request, LineHandler onLine) {
    return run(std::move(request), Mode::lines, std::move(onLine), {});
}

QCoro::Task<HttpResponse> HttpClient::download(HttpRequest request, QString filePath) {
    return run(std::move(request), Mode::file, {}, std::move(filePath));
}

QCoro::Task<HttpResponse> HttpClient::run(HttpRequest request, Mode mode, LineHandler onLine,
                                          QString filePath) {
    const ExchangeCount counted;
    HttpResponse res;
    res.url = request.url;
    if (const NetError bad = checkAddress(request.url, request.allowPlainHttp); bad != NetError::none) {
        fail(res, bad);
        co_return res;
    }

    QNetworkRequest qreq(request.url);
    bool secret = request.carriesSecret;
    for (const auto& [name, value] : request.headers) {
        qreq.setRawHeader(name, value);
        secret = secret || name.compare("Authorization", Qt::CaseInsensitive) == 0;
    }
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    qreq.setMaximumRedirectsAllowed(kMaxRedirects);

    auto ex = std::make_shared<Exchange>();
    ex->idle = request.timeout.count() > 0 ? request.timeout : defaults_.timeout;
    const auto total = request.totalTimeout.count() > 0 ? request.totalTimeout : defaults_.totalTimeout;
    const qint64 maxBody = request.maxBodyBytes > 0 ? request.maxBodyBytes
                           : mode == Mode::file     ? defaults_.maxFileBytes
                                                    : defaults_.maxBodyBytes;
    const qint64 maxLine = request.maxLineBytes > 0 ? request.maxLineBytes : defaults_.maxLineBytes;

    // An exchange can outlive its client: the client's end deletes the managers and with them the replies,
    // which resumes this; nothing of the client is touched then.
    const QPointer<HttpClient> client(this);
    // The time limits and a cancel hold from now on, through the waits before the request goes out.
    ex->anchor = new QObject(this);
    const auto anchorEnds = qScopeGuard([anchor = ex->anchor] {
        if (anchor) {
            anchor->deleteLater();
        }
    });
    connect(ex->anchor, &QObject::destroyed, Exchange::giverUp(ex, &Exchange::cancelled));
    Exchange::armIdle(ex);
    if (total.count() > 0) {
        ex->totalTimer =
            Clock::shared().start(total, false, ex->anchor, Exchange::giverUp(ex, &Exchange::timedOut));
    }
    std::shared_ptr<void> cancelHold;
    if (request.onCancel) {
        cancelHold = request.onCancel(ex->anchor, Exchange::giverUp(ex, &Exchange::cancelled));
    }
    const auto endUnsent = [&](NetError error) {
        ex->idleTimer.reset();
        ex->totalTimer.reset();
        cancelHold.reset();
        fail(res, error);
    };
    const auto givenUpError = [&] { return ex->timedOut ? NetError::timedOut : NetError::cancelled; };

    // Over plain http Qt reads the answer straight from its socket, and its connection is watched (see
    // ConnectionWatch): it must be told apart from any other to the same server address.
    const bool unbuffered = request.url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    auto turn = std::make_shared<ConnectTurn>();
    std::shared_ptr<WatchedConnection> watch;
    if (unbuffered) {
        const quint16 port = quint16(request.url.port(80));
        HostLookup lookup{ex, request.url.host(), {}};
        const QList<QHostAddress> addresses = co_await lookup;
        if (ex->givenUp() || !client || addresses.isEmpty()) {
            // (Qt's own lookup would fail the same way.)
            endUnsent(ex->givenUp() || !client ? givenUpError() : NetError::cannotConnect);
            co_return res;
        }
        for (const QHostAddress& address : addresses) {
            turn->place->servers.insert(serverKey(address, port));
        }
        auto wait = ConnectTurns::instance().take(turn->place, ex);
        turn->held = co_await wait;
        if (ex->givenUp() || !client) {
            endUnsent(givenUpError());
            co_return res;
        }
        watch = watchConnection(addresses, port, [turn] { turn->giveBack(); });
    }
    // A manager of its own, so that a network thread stuck in this answer holds up no other exchange; over
    // plain http a new one, so that its connection is new too.
    const QPointer<QNetworkAccessManager> manager = takeManager(unbuffered);
    ex->reply = manager->sendCustomRequest(qreq, request.method, request.body);
    ex->sent = true;
    QNetworkReply* reply = ex->reply.data();
    // The reply hands the size to Qt's network thread only once it has started, on a later turn: said then
    // again, before any of the answer can arrive, or the thread reads at full speed whatever the size.
    reply->setReadBufferSize(kReadBufferBytes);
    QMetaObject::invokeMethod(
        reply,
        [reply, watch] {
            reply->setReadBufferSize(kReadBufferBytes);
            if (watch) {
                watch->bounded();
            }
        },
        Qt::QueuedConnection);

    const QUrl origin = request.url;
    const bool allowPlainHttp = request.allowPlainHttp && !secret;
    const std::weak_ptr<Exchange> weak = ex;
    connect(reply, &QNetworkReply::redirected, reply,
            [weak, origin, secret, allowPlainHttp](const QUrl& target) {
                auto e = weak.lock();
                if (!e || !e->reply) {
                    return;
                }
                const QUrl next = origin.resolved(target);
                if (checkAddress(next, allowPlainHttp) == NetError::none &&
                    (!secret || sameOrigin(origin, next))) {
                    emit e->reply->redirectAllowed();
                } else {
                    e->redirectRefused = true;
                    e->abortSoon();
                }
            });
    // Any sign of progress restarts the idle time-out.
    auto progress = [weak] {
        if (auto e = weak.lock(); e && e->reply && !e->reply->isFinished()) {
            Exchange::armIdle(e);
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, progress);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, watch, turn = std::weak_ptr(turn)] {
        if (auto e = weak.lock()) {
            e->headArrived = true;
        }
        if (watch) {
            watch->headArrived();
        }
        if (auto t = turn.lock()) {
            t->giveBack();
        }
    });
    // An answer that announces a body past the limit ends before its first byte is taken. A redirect's own
    // body is not the answer, and a download keeps only the start of a refused answer anyway.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, maxBody, mode] {
        auto e = weak.lock();
        if (!e || !e->reply || e->reply->isFinished() || maxBody <= 0) {
            return;
        }
        const int code = e->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if ((code >= 300 && code < 400) || (mode == Mode::file && (code < 200 || code > 299))) {
            return;
        }
        bool known = false;
        const qint64 declared = e->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && declared > maxBody) {
            e->tooLarge = true;
            e->abortSoon();
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, progress);
    connect(reply, &QNetworkReply::uploadProgress, reply, progress);

    QByteArray pending;  // Lines: the current, unfinished line
    bool stopped = false;
    std::unique_ptr<QSaveFile> file;
    bool fileFailed = false;
    qint64 received = 0;
    bool& tooLarge = ex->tooLarge;
    auto status = [&] {
        return ex->reply ? ex->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    };

    auto consume = [&](const QByteArray& bytes) {
        received += bytes.size();
        if (maxBody > 0 && received > maxBody) {
            tooLarge = true;
            return;
        }
        switch (mode) {
            case Mode::buffer:
                res.body += bytes;
                break;
            case Mode::lines:
                pending += bytes;
                if (!takeLines(pending, [&](const QByteArray& line) {
                        if (maxLine > 0 && line.size() > maxLine) {
                            tooLarge = true;
                            return false;
                        }
                        return onLine(status(), line);
                    })) {
                    stopped = !tooLarge;
                } else if (maxLine > 0 && pending.size() > maxLine) {
                    tooLarge = true;  // a line that does not end
                }
                break;
            case Mode::file: {
                const int s = status();
                if (s < 200 || s > 299) {
                    if (res.body.size() < kErrorBodyLimit) {
                        res.body += bytes.left(kErrorBodyLimit - res.body.size());
                    }
                    break;
                }
                if (!file && !fileFailed) {
                    QDir().mkpath(QFileInfo(filePath).absolutePath());
                    file = std::make_unique<QSaveFile>(filePath);
                    fileFailed = !file->open(QIODevice::WriteOnly);
                }
                if (!fileFailed && file->write(bytes) != bytes.size()) {
                    fileFailed = true;
                }
                break;
            }
        }
    };

    while (ex->reply && !tooLarge) {
        if (const qint64 n = ex->reply->bytesAvailable(); n > 0) {
            // Never more than one byte past the limit: that byte shows the answer is too large, and what
            // follows is never taken from the reply.
            consume(ex->reply->read(maxBody > 0 ? std::min(n, maxBody - received + 1) : n));
        }
        if (!ex->reply || ex->reply->isFinished() || stopped || fileFailed || tooLarge) {
            break;
        }
        // A named awaiter: GCC 12 mishandles aggregate temporaries inside co_await expressions.
        ReplyProgress progressed{ex->reply, {}};
        co_await progressed;
    }
    ex->idleTimer.reset();
    ex->totalTimer.reset();
    cancelHold.reset();
    if (watch) {
        // One given up before its head may not be found yet: the turn goes back once it is.
        watch->ended(ex->abandoned);
    }
    if (!ex->abandoned) {
        turn->giveBack();
    }
    if (client) {
        giveBack(manager, ex->abandoned ? Reuse::mayBeStuck : unbuffered ? Reuse::no : Reuse::yes);
    }

    if (!ex->reply) {
        fail(res, NetError::cancelled);
        co_return res;
    }
    res.status = status();
    res.url = ex->reply->url();
    res.headers = ex->reply->rawHeaderPairs();
    const QNetworkReply::NetworkError qtError = ex->reply->error();
    const QString qtText = ex->reply->errorString();
    // A reply left unfinished (past its limit, the reader stopped, the file failed) ends now: what it holds
    // is let go, and the network thread stops taking the answer as soon as it hears, not when the reply is
    // deleted.
    if (!ex->reply->isFinished()) {
        ex->reply->abort();
    }
    ex->reply->deleteLater();
    res.qtError = int(qtError);

    const NetError mapped = mapQtError(qtError, res.status > 0);
    if (mode == Mode::lines && !stopped && !tooLarge && !pending.isEmpty() && mapped == NetError::none &&
        !ex->timedOut && !ex->redirectRefused && !ex->cancelled) {
        onLine(res.status, pending.endsWith('\r') ? pending.chopped(1) : pending);
    }
    if (ex->cancelled) {
        res.body.clear();
        fail(res, NetError::cancelled);
    } else if (ex->timedOut) {
        fail(res, NetError::timedOut);
    } else if (ex->redirectRefused) {
        fail(res, NetError::redirectRefused);
    } else if (tooLarge) {
        res.body.clear();
        fail(res, NetError::tooLarge);
    } else if (stopped) {
        res.error = NetError::none;
    } else if (fileFailed) {
        fail(res, NetError::fileError);
    } else if (mapped != NetError::none) {
        fail(res, mapped, qtText);
    }

    if (mode == Mode::file) {
        if (res.error == NetError::none && (res.status < 200 || res.status > 299)) {
            fail(res, NetError::httpStatus);
        }
        if (res.error == NetError::none) {
            if (!file) {  // an empty body still makes a file
                QDir().mkpath(QFileInfo(filePath).absolutePath());
                file = std::make_unique<QSaveFile>(filePath);
                fileFailed = !file->open(QIODevice::WriteOnly);
            }
            if (fileFailed || !file->commit()) {
                fail(res, NetError::fileError);
            }
        } else if (file) {
            file->cancelWriting();
        }
    }
    co_return res;
}

}  // namespace orvik
