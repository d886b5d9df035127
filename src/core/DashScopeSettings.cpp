/*
 * Finds the DashScope key by trying the keychain, then the environment, then a key file, and stops
 * at the first text that ApiKeyText accepts. Nothing is cached between calls, so each lookup may
 * touch the keychain and the disk; the background variant moves that work off the calling thread.
 */
#include "core/DashScopeSettings.h"

#include <QtConcurrent/QtConcurrentRun>

#include "core/ApiKeyText.h"
#include "core/KeychainSecret.h"
#include "platform/Env.h"
#include "platform/Files.h"
#include "platform/OrvikHome.h"
#include "platform/SecretBackend.h"

namespace orvik::DashScopeSettings {

namespace {

// A key file is a few short lines; anything bigger is not one.
constexpr qint64 kMaxKeyFileBytes = 64 * 1024;

bool isEdgeJunk(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('\r');
}

// Strips only the ends: a rest of "abc" in double quotes followed by a carriage return gives abc,
// while a quote inside the key stays.
QString stripEdges(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isEdgeJunk(text.at(start))) {
        ++start;
    }
    while (end > start && isEdgeJunk(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

std::optional<QString> keyFromFile() {
    const auto bytes = readRegularFile(OrvikHome::path(QStringLiteral("dashscope.env")), kMaxKeyFileBytes);
    if (!bytes) {
        return std::nullopt;
    }
    static const QString name = QStringLiteral("DASHSCOPE_API_KEY=");
    const QStringList lines = QString::fromUtf8(*bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // The name may stand anywhere in the line, so a leading "export " does no harm.
        if (const qsizetype at = line.indexOf(name); at >= 0) {
            return stripEdges(line.mid(at + name.size()));
        }
    }
    return std::nullopt;
}

}  // namespace

bool hasKey() {
    // Looks at the keychain alone; a key from the environment or the file does not count here.
    return KeychainSecret::has(KeychainItems::dashscopeService, KeychainItems::apiKeyAccount);
}

std::optional<QString> dashscopeKey() {
    if (auto stored = ApiKeyText::accepted(
            KeychainSecret::read(KeychainItems::dashscopeService, KeychainItems::apiKeyAccount),
            "the keychain's DashScope key")) {
        return stored;
    }
    if (auto env = ApiKeyText::accepted(Env::nonEmpty("DASHSCOPE_API_KEY"), "DASHSCOPE_API_KEY")) {
        return env;
    }
    return ApiKeyText::accepted(keyFromFile(), "~/.orvik/dashscope.env");
}

QFuture<std::optional<QString>> dashscopeKeyInBackground() {
    return QtConcurrent::run(&SecretBackend::callThread(), [] { return dashscopeKey(); });
}

}  // namespace orvik::DashScopeSettings
