#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvik {

// What went wrong below HTTP, in our own terms. The numbers are fixed: callers report them as error codes.
enum class NetError {
    none = 0,
    timedOut = 1,
    offline = 2,
    connectionLost = 3,
    cannotConnect = 4,
    badAddress = 5,       // not an absolute http or https address
    insecureAddress = 6,  // plain http to a host that is not this machine
    redirectRefused =
        7,  // a redirect that would leave the origin of a request carrying a secret, or go to plain http
    httpStatus = 8,  // downloads only: the answer was not 2xx
    fileError = 9,   // downloads only: the file could not be written
    cancelled = 10,
    other = 11,     // any other failure; the text is Qt's own
    tooLarge = 12,  // the body grew past the request's limit
};

// The fixed user text of an error code (empty for None and Other).
QString netErrorText(NetError error);

struct HttpRequest {
    HttpRequest() = default;
    HttpRequest(QUrl address) : url(std::move(address)) {}  // NOLINT: a bare address is a plain GET

    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The longest wait for any sign of progress (connecting, sending, the next bytes of the answer);
    // zero takes the client's default.
    std::chrono::milliseconds timeout{0};
    // The longest time for the whole exchange; zero takes the client's default.
    std::chrono::milliseconds totalTimeout{0};
    // A request that carries a key or token follows redirects only within its own origin. An Authorization
    // header implies it.
    bool carriesSecret = false;
    // Allows plain http to hosts other than this machine. Only for addresses that receive nothing secret.
    bool allowPlainHttp = false;
    // The largest body accepted (buffered, streamed or downloaded); a longer one ends the exchange with
    // NetError::tooLarge and is dropped. Zero takes the client's default for the kind of call.
    qint64 maxBodyBytes = 0;
    // For work that can be cancelled (a CancelToken's hook): called once the exchange has started, with an
    // object of the exchange (on the main thread) as context and a function that ends the exchange with
    // NetError::cancelled, to be run on that thread; it ends a wait to connect as well. What it returns is
    // kept until the exchange is over; dropping it withdraws the hook.
    using CancelHook = std::function<std::shared_ptr<void>(QObject* context, std::function<void()> cancel)>;
    CancelHook onCancel;
    // Streamed lines only: the longest single line; a longer one ends the exchange with NetError::tooLarge.
    // Zero takes the client's default.
    qint64 maxLineBytes = 0;

    HttpRequest& header(const QByteArray& name, const QByteArray& value) {
        headers.append(qMakePair(name, value));
        return *this;
    }
};

struct HttpResponse {
    int status = 0;  // the HTTP status; 0 when no answer arrived
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QUrl url;  // the address that answered, after redirects
    NetError error = NetError::none;
    QString errorText;  // user text of `error`
    int qtError = 0;    // QNetworkReply::NetworkError, for diagnostics

    bool isHttp() const { return status > 0; }
    // An HTTP answer arrived in full, whatever its status.
    bool answered() const { return error == NetError::none && status > 0; }
    bool isSuccess() const { return answered() && status >= 200 && status < 300; }
    QByteArray header(const QByteArray& name) const;  // case-insensitive
    // The body as a JSON object; none when it is not one.
    std::optional<QJsonObject> jsonObject() const;
};

// The one wrapper over QNetworkAccessManager. Every call is a task on the main thread that never throws:
// transport failures come back in HttpResponse::error with our own code and text, and any HTTP status counts
// as an answer. Time-outs run on Clock::shared(), so tests can drive them with a fake clock. Addresses must
// be absolute http or https; plain http only to this machine (127.0.0.0/8, ::1, localhost). Each exchange
// runs on a network manager of its own, so that one whose answer never ends its head holds up no other; over
// plain http its connection is watched for that (see ConnectionWatch). The client must outlive the requests
// it runs.
class HttpClient : public QObject {
    Q_OBJECT
public:
    // What a request that sets no limit of its own gets. Every answer is bounded in time and size: a server
    // that trickles a byte now and then, or sends without end, costs a failure, never a hang or the memory.
    struct Defaults {
        std::chrono::milliseconds timeout = std::chrono::seconds(60);
        std::chrono::milliseconds totalTimeout = std::chrono::minutes(10);  // zero: no limit for the whole
        qint64 maxBodyBytes = 64LL << 20;                                   // buffered and streamed answers
        qint64 maxLineBytes = 1LL << 20;                                    // one streamed line
        qint64 maxFileBytes = 2LL << 30;                                    // downloads
    };

    explicit HttpClient(QObject* parent = nullptr);
    explicit HttpClient(Defaults defaults, QObject* parent = nullptr);
    ~HttpClient() override;

    // The whole answer, body included.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    // GET with "Accept: application/json".
    QCoro::Task<HttpResponse> getJson(HttpRequest request);
    // POST of the object as compact JSON with "Content-Type: application/json".
    QCoro::Task<HttpResponse> postJson(HttpRequest request, const QJsonObject& body);

    // Delivers the body line by line as it arrives (without the line break; "\r\n" and "\n" both end a line;
    // a last line without a break is delivered at the end). `onLine` gets the status with each line and
    // returns false to stop reading, which ends the call without an error. The response carries no body.
    using LineHandler = std::function<bool(int status, const QByteArray& line)>;
    QCoro::Task<HttpResponse> streamLines(HttpRequest request, LineHandler onLine);

    // Writes a 2xx body to `filePath` (through a temporary file, so a failure leaves nothing behind). A
    // non-2xx answer fails with NetError::httpStatus and writes no file.
    QCoro::Task<HttpResponse> download(HttpRequest request, QString filePath);

    // Whether plain http may go to this host: loopback addresses and "localhost".
    static bool isLoopbackHost(const QString& host);

private:
    enum class Mode { buffer, lines, file };
    QCoro::Task<HttpResponse> run(HttpRequest request, Mode mode, LineHandler onLine, QString filePath);
    // Each exchange runs on a manager of its own (and so on its own network thread): an idle one kept from an
    // earlier exchange, with its connections, or a new one.
    QNetworkAccessManager* takeManager(bool fresh);
    enum class Reuse { yes, no, mayBeStuck };
    void giveBack(QNetworkAccessManager* manager, Reuse reuse);

    static constexpr size_t kIdleManagers = 2;
    Defaults defaults_;
    std::vector<QNetworkAccessManager*> idle_;  // children of the client
};

}  // namespace orvik
