/*
 * Resolves where an agent's configuration file lives and turns a failed connect into the sentence
 * the user reads, with one wording for a refused "hooks" shape and one for every other error.
 */
#include "monitor/AgentConnector.h"

#include <QDir>

#include "platform/Env.h"

namespace orvik {

QString agentFilePath(const char* overrideVariable, const QString& homeRelative) {
    return Env::nonEmpty(overrideVariable).value_or(QDir::homePath() + QLatin1Char('/') + homeRelative);
}

namespace {

bool shapeRefused(const Error& error) {
    return error.is(ErrorSource::connector, kHooksShapeRefused);
}

// The file as the settings rows name it: a path in the home folder starts with "~".
QString shownPath(const QString& path) {
    const QString home = QDir::homePath() + QLatin1Char('/');
    // The prefix ends in a slash, so with home /home/a the file /home/a/x shows as ~/x, while
    // /home/ab/x keeps its full path.
    return path.startsWith(home) ? QStringLiteral("~/") + path.mid(home.size()) : path;
}

}  // namespace

QString connectFailureReason(const Error& error) {
    if (shapeRefused(error)) {
        return QStringLiteral("%1 中 \"hooks\" 部分的结构 Orvik 不会改动，文件保持原样。")
            .arg(shownPath(error.detail.toString()));
    }
    return QStringLiteral("写入失败，检查文件权限。");
}

QString connectFailureText(const Error& error) {
    return shapeRefused(error) ? QStringLiteral("未写入：") + connectFailureReason(error)
                               : connectFailureReason(error);
}

}  // namespace orvik
