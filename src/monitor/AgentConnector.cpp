#include "monitor/AgentConnector.h"

#include <QDir>

#include "platform/Env.h"

namespace orvik {

QString agentFilePath(const char* overrideVariable, const QString& homeRelative) {
    return Env::nonEmpty(overrideVariable).value_or(QDir::homePath() + QLatin1Char('/') + homeRelative);
}

QString connectFailureText(const Error& error) {
    if (error.is(ErrorSource::connector, kHooksShapeRefused)) {
        return QStringLiteral("未写入：%1 中 \"hooks\" 部分的结构 Orvik 不会改动，文件保持原样。")
            .arg(error.detail.toString());
    }
    return QStringLiteral("写入失败，检查文件权限。");
}

}  // namespace orvik
