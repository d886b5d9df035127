/*
 * Finds a command-line tool on disk and runs it under a time limit, giving back one text or
 * nothing. locate() yields the path that run() expects; neither of them asks enabled(), so a
 * caller that wants the switch obeyed has to test it first.
 */
#include "monitor/ProbeCLI.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <chrono>

#include "platform/ChildProcess.h"
#include "platform/Env.h"

namespace orvik::ProbeCLI {

namespace {

QString decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    // One invalid sequence discards the whole text, which makes run() turn to the other stream
    // instead of returning replacement characters.
    return decoder.hasError() ? QString() : text;
}

}  // namespace

bool enabled() {
    return !Env::isOne("ORVIK_DISABLE_CLI_PROBES");
}

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<QString> findInSearchList(const QString& name, const QString& searchList) {
    // An empty part kept here would make the candidate "/" plus the name, a file in the root
    // folder.
    const QStringList folders = searchList.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
        const QString candidate = folder + QLatin1Char('/') + name;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<QString> locate(const QString& tool) {
    // For the tool "codex" the variable is ORVIK_CODEX_PATH. A value that is no executable file is
    // passed over and the search goes on.
    const QByteArray overrideName = "ORVIK_" + tool.toUpper().toUtf8() + "_PATH";
    if (const auto path = Env::nonEmpty(overrideName.constData()); path && isExecutableFile(*path)) {
        return *path;
    }
    const QString searchList =
        Env::value("PATH").value_or(QStringLiteral("/usr/local/bin:/opt/homebrew/bin:/usr/bin:") +
                                    QDir::homePath() + QStringLiteral("/.local/bin"));
    return findInSearchList(tool, searchList);
}

std::optional<QString> run(const QString& executable, const QStringList& args, double timeoutSec,
                           const QStringList& envStrip) {
    // The cast cuts off fractions of a millisecond: 2.5 s becomes 2500 ms, 0.0004 s becomes 0.
    const auto timeout = std::chrono::milliseconds(qint64(timeoutSec * 1000.0));
    const auto out = ChildProcess::run(executable, args, timeout, envStrip);
    if (!out) {
        return std::nullopt;
    }
    if (QString text = decodeUtf8(out->standardOutput); !text.isEmpty()) {
        return text;
    }
    if (QString text = decodeUtf8(out->standardError); !text.isEmpty()) {
        return text;
    }
    return std::nullopt;
}

}  // namespace orvik::ProbeCLI
