#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace orvik {
class HttpClient;
}

namespace orvik::PersonalizeTestMode {

// ORVIK_PERSONALIZE_TEST: runs the personalisation detector on one message against an empty profile and
// reports each step as a "[PT] " line (newline included) through `write`, as it happens: "无 key" without a
// DashScope key; otherwise whether the word test fired, then the patch and the addendum it makes, that
// nothing changes, or that the call failed ("调用失败: " and why). False without a key or when the call
// failed: only a call that was answered can tell that nothing changes.
QCoro::Task<bool> run(HttpClient& http, QString message, std::function<void(const QString&)> write);

}  // namespace orvik::PersonalizeTestMode
