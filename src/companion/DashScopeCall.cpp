/*
 * Builds one authorised JSON POST to DashScope and returns the HTTP client's response as it came.
 */
#include "companion/DashScopeCall.h"

#include <QUrl>

#include "core/ServiceAddress.h"

namespace orvik::DashScopeCall {

// `http` is held by reference across the wait, so it must outlive the call.
QCoro::Task<HttpResponse> post(HttpClient& http, QString path, QString key, QJsonObject body,
                               std::chrono::milliseconds limit, qint64 maxBytes) {
    HttpRequest request(QUrl(ServiceAddress::dashscope() + path));
    request.header("Authorization", "Bearer " + key.toUtf8());
    request.timeout = limit;
    request.totalTimeout = limit;
    request.maxBodyBytes = maxBytes;
    co_return co_await http.postJson(std::move(request), body);
}

}  // namespace orvik::DashScopeCall
