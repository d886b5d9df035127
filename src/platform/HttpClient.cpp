#include "platform/HttpClient.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

#include "platform/Clock.h"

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
    QPointer<QNetworkReply> reply;
    // Called when the exchange is given up before the answer's head was complete (see giveUp()).
    std::function<void()> retireManager;
    bool headArrived = false;
    std::chrono::milliseconds idle{0};
    std::unique_ptr<TimerHandle> idleTimer;
    std::unique_ptr<TimerHandle> totalTimer;
    bool timedOut = false;
    bool redirectRefused = false;
    bool cancelled = false;
    // The answer declared a body past the request's limit, or sent more than it: nothing more is read.
    bool tooLarge = false;

    // Aborts on the next pass of the event loop: the timer or signal that decides it must not see the reply
    // finish (and the coroutine resume) from inside its own call.
    void abortSoon() {
        if (reply && !reply->isFinished()) {
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    }

    // Ends an exchange that ran out of time or was cancelled. Qt's network thread reads an answer's head a
    // byte at a time for as long as bytes keep coming, hearing of nothing else meanwhile: a server that never
    // ends its head would keep the abort from it, and so hold every later request of the manager and a core.
    // Such a manager is set aside, the client goes on with a new one, and the flooded connection is cut.
    void giveUp() {
        if (!headArrived && retireManager) {
            std::exchange(retireManager, {})();
        }
        abortSoon();
    }

    static void armIdle(const std::shared_ptr<Exchange>& self) {
        std::weak_ptr<Exchange> weak = self;
        self->idleTimer = Clock::shared().start(self->idle, false, self->reply, [weak] {
            if (auto ex = weak.lock(); ex && ex->reply && !ex->reply->isFinished()) {
                ex->timedOut = true;
                ex->giveUp();
            }
        });
    }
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

// A manager's destructor waits up to 5 s for its network thread, which may be stuck (see Exchange::giveUp()),
// so a manager set aside is deleted on a thread of its own, once its last reply is gone.
void disposeWhenIdle(QNetworkAccessManager* manager) {
    auto disposed = std::make_shared<bool>(false);
    auto check = [manager, disposed] {
        if (*disposed || !manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly).isEmpty()) {
            return;
        }
        *disposed = true;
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

// Cuts this process's TCP connections to `addresses` at `port` that hold unread bytes: each is swapped, under
// its descriptor, for a socket that is not connected, so a stuck network thread (see Exchange::giveUp()) gets
// an error at its next read, stops and goes back to its events, and the connection itself is reset. Its
// socket is out of reach otherwise (shutting it down would not do: Linux keeps taking what the server
// sends), and only a server that keeps sending leaves bytes waiting.
void cutFloodedConnections(const QList<QHostAddress>& addresses, quint16 port) {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::Files | QDir::System)) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok || !QFileInfo(fds.filePath(name)).symLinkTarget().contains(QLatin1String("socket:["))) {
            continue;
        }
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            (peer.ss_family != AF_INET && peer.ss_family != AF_INET6)) {
            continue;
        }
        QHostAddress address;
        address.setAddress(reinterpret_cast<const sockaddr*>(&peer));
        const quint16 peerPort =
            ntohs(peer.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&peer)->sin_port
                                            : reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
        int waiting = 0;
        if (peerPort == port && addresses.contains(address) && ::ioctl(fd, FIONREAD, &waiting) == 0 &&
            waiting > 0) {
            if (const int blank = ::socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0); blank >= 0) {
                ::dup3(blank, fd, O_CLOEXEC);
                ::close(blank);
            }
        }
    }
}

// cutFloodedConnections() for the server of `url`, once its name is resolved (from Qt's cache, as a rule).
void cutFloodedConnections(const QUrl& url) {
    const quint16 port = quint16(url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80));
    const QHostAddress literal(url.host());
    if (!literal.isNull()) {
        cutFloodedConnections({literal}, port);
    } else if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        cutFloodedConnections(
            {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}, port);
    } else {
        QHostInfo::lookupHost(url.host(), QCoreApplication::instance(), [port](const QHostInfo& info) {
            cutFloodedConnections(info.addresses(), port);
        });
    }
}

std::unique_ptr<QNetworkAccessManager> newManager() {
    auto manager = std::make_unique<QNetworkAccessManager>();
    // Every redirect is checked by the request that meets it (see run()).
    manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    return manager;
}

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

HttpClient::HttpClient(Defaults defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), nam_(newManager()) {}

HttpClient::~HttpClient() = default;

void HttpClient::retire(QNetworkAccessManager* manager) {
    if (manager != nam_.get()) {
        return;
    }
    disposeWhenIdle(nam_.release());
    nam_ = newManager();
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
    ex->reply = nam_->sendCustomRequest(qreq, request.method, request.body);
    ex->retireManager = [client = QPointer<HttpClient>(this), manager = nam_.get(), url = request.url] {
        if (client) {
            client->retire(manager);
        }
        cutFloodedConnections(url);
    };
    QNetworkReply* reply = ex->reply.data();
    // The reply hands the size to Qt's network thread only once it has started, on a later turn: said then
    // again, before any of the answer can arrive, or the thread reads at full speed whatever the size.
    reply->setReadBufferSize(kReadBufferBytes);
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kReadBufferBytes); }, Qt::QueuedConnection);

    const QUrl origin = request.url;
    const bool allowPlainHttp = request.allowPlainHttp && !secret;
    std::weak_ptr<Exchange> weak = ex;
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
    connect(reply, &QNetworkReply::metaDataChanged, reply, [weak] {
        if (auto e = weak.lock()) {
            e->headArrived = true;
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
    Exchange::armIdle(ex);
    if (total.count() > 0) {
        ex->totalTimer = Clock::shared().start(total, false, reply, [weak] {
            if (auto e = weak.lock(); e && e->reply && !e->reply->isFinished()) {
                e->timedOut = true;
                e->giveUp();
            }
        });
    }

    std::shared_ptr<void> cancelHold;
    if (request.onCancel) {
        cancelHold = request.onCancel(reply, [weak] {
            if (auto e = weak.lock(); e && e->reply && !e->reply->isFinished()) {
                e->cancelled = true;
                e->giveUp();
            }
        });
    }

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
