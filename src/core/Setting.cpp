/*
 * Reads loosely typed values from the settings store and converts them by fixed rules. A missing
 * value is told apart from one of the wrong type, which dbl() answers with the default but
 * boolean() with false. numberText() and parseWholeNumber() convert between numbers and text for
 * the other readers.
 */
#include "core/Setting.h"

#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "core/SettingKeys.h"
#include "platform/Env.h"
#include "platform/UserDefaults.h"

namespace orvik::Setting {

namespace {

// The key's range applies on the fallback path alone: an environment value is returned as parsed,
// and one that does not parse is ignored as if unset.
double derived(const char* envName, const SettingKey<double>& key) {
    if (const auto env = Env::value(envName)) {
        if (const auto v = parseWholeNumber(*env)) {
            return *v;
        }
    }
    return key.read();
}

}  // namespace

double dbl(const QString& key, double fallback) {
    return UserDefaults::shared().number(key).value_or(fallback);
}

bool boolean(const QString& key, bool fallback) {
    const QJsonValue v = UserDefaults::shared().value(key);
    if (v.isUndefined()) {
        return fallback;
    }
    if (v.isBool()) {
        return v.toBool();
    }
    if (v.isDouble()) {
        return v.toDouble() != 0;
    }
    if (v.isString()) {
        const QString t = v.toString().trimmed();
        if (t.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
            t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            return true;
        }
        // Text is trimmed before this, so " 1 " is true, while "0.0" and "no" are false: the first
        // parses to zero, the second does not parse.
        const auto n = parseWholeNumber(t);
        return n && *n != 0;
    }
    return false;
}

QString str(const QString& key, const QString& fallback) {
    const auto t = text(key);
    return t && !t->isEmpty() ? *t : fallback;
}

std::optional<QString> text(const QString& key) {
    const QJsonValue v = UserDefaults::shared().value(key);
    if (v.isUndefined()) {
        return std::nullopt;
    }
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        return numberText(v.toDouble());
    }
    return QString();
}

double fontScale() {
    return derived("ORVIK_FONTSCALE", SettingKeys::fontScale);
}

double petOpacity() {
    return derived("ORVIK_PETOPACITY", SettingKeys::petOpacity);
}

QString numberText(double value) {
    // Below 1e15 a whole double converts to qint64 exactly, so 3.0 becomes "3" with no exponent.
    // The finite and size tests also keep infinities and huge values away from that cast, where
    // the result would be undefined.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        return QString::number(qint64(value));
    }
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<double> parseWholeNumber(const QString& text) {
    // \A and \z anchor the whole text, so even a trailing newline is refused. "5.", ".5" and
    // "-1e3" match; "", " 1", "0x10" and "nan" do not.
    static const QRegularExpression pattern(
        QStringLiteral(R"(\A[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?\z)"));
    if (!pattern.match(text).hasMatch()) {
        return std::nullopt;
    }
    // The C locale, whatever the user's locale says about decimal points. The pattern fixed the form, so a
    // failure here is an exponent out of range: infinity (or 0 for a tiny number), which passes through like
    // any value.
    bool ok = false;
    return QLocale::c().toDouble(text, &ok);
}

}  // namespace orvik::Setting
