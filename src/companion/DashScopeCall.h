#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <chrono>

#include "platform/HttpClient.h"

namespace orvik::DashScopeCall {

// One JSON POST over `http` to `path` on DashScope's address, authorised by the user's key, that must be
// answered in full within `limit` with at most `maxBytes`. An address that cannot be formed fails with
// NetError::badAddress.
QCoro::Task<HttpResponse> post(HttpClient& http, QString path, QString key, QJsonObject body,
                               std::chrono::milliseconds limit, qint64 maxBytes);

}  // namespace orvik::DashScopeCall
