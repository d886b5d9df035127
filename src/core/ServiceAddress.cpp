/*
 * Works out the base address of each remote service. resolve() tries the environment, then the
 * stored setting, then the entry's default, and passes its choice through tidy(). The WebSocket
 * address is derived from dashscope() unless its own variable is set, so an override of the HTTP
 * address carries over to it.
 */
#include "core/ServiceAddress.h"

#include "core/SettingKeys.h"
#include "platform/Env.h"

namespace orvik::ServiceAddress {

namespace {

QString tidy(QString address) {
    address = address.trimmed();
    while (address.endsWith(QLatin1Char('/'))) {
        address.chop(1);
    }
    return address;
}

}  // namespace

QString resolve(const SettingKey<QString>& entry, const char* environmentOverride) {
    if (const auto value = Env::value(environmentOverride); value && !value->trimmed().isEmpty()) {
        return tidy(*value);
    }
    const QString stored = tidy(entry.read());
    // Tested after tidying, so a stored "/" or a blank text also gives the default.
    return stored.isEmpty() ? tidy(entry.fallback) : stored;
}

QString dashscope() {
    return resolve(SettingKeys::dashscopeURL, "ORVIK_DASHSCOPE_URL");
}

QString dashscopeWebSocket() {
    if (const auto value = Env::value("ORVIK_DASHSCOPE_WS_URL"); value && !value->trimmed().isEmpty()) {
        return tidy(*value);
    }
    const QString base = dashscope();
    const qsizetype colon = base.indexOf(QLatin1Char(':'));
    const QString scheme = base.left(colon).toLower();
    if (colon > 0 && scheme == QLatin1String("https")) {
        return QStringLiteral("wss") + base.mid(colon);
    }
    if (colon > 0 && scheme == QLatin1String("http")) {
        return QStringLiteral("ws") + base.mid(colon);
    }
    return base;
}

QString doubao() {
    return resolve(SettingKeys::doubaoURL, "ORVIK_DOUBAO_URL");
}

}  // namespace orvik::ServiceAddress
