#include "monitor/AgentConnector.h"

#include <QDir>

#include "platform/Env.h"

namespace orvik {

QString agentFilePath(const char* overrideVariable, const QString& homeRelative) {
    return Env::nonEmpty(overrideVariable).value_or(QDir::homePath() + QLatin1Char('/') + homeRelative);
}

}  // namespace orvik
