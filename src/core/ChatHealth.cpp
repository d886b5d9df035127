/*
 * Maps each chat state to the short Chinese text shown for it, through a switch without a default,
 * so compilers that check enum switches can point out a state added without a wording.
 */
#include "core/ChatHealth.h"

namespace orvik {

QString wording(ChatHealth health) {
    switch (health) {
        case ChatHealth::checking:
            return QStringLiteral("对话连接检查中");
        case ChatHealth::ready:
            return QStringLiteral("对话就绪");
        case ChatHealth::sending:
            return QStringLiteral("发送中");
        case ChatHealth::serverOffline:
            return QStringLiteral("云端服务未连接");
        case ChatHealth::sessionIssue:
            return QStringLiteral("会话需重试");
        case ChatHealth::rateLimited:
            return QStringLiteral("发送太频繁");
        case ChatHealth::quotaExceeded:
            return QStringLiteral("今日对话额度已用完");
        case ChatHealth::modelUnavailable:
            return QStringLiteral("上游模型不可用");
    }
    // Reached only with a value outside the listed states, which gives an empty text.
    return {};
}

}  // namespace orvik
