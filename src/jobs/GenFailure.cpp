/*
 * Translates failure classes to their stored names and report codes, reads stored names back, and
 * carries a classified GenFailure inside the program's general Error. Both texts of a class sit in
 * one table row, which the lookups in both directions share. toError() puts the whole failure in
 * the error's detail, and from() takes it out again.
 */
#include "jobs/GenFailure.h"

namespace orvik {

namespace {

struct ClassNames {
    GenFailureClass value;
    const char* raw;
    const char* reportCode;
};

constexpr ClassNames kClasses[] = {
    {GenFailureClass::auth, "auth", "login_required"},
    {GenFailureClass::access, "access", "access_denied"},
    {GenFailureClass::quota, "quota", "quota_exceeded"},
    {GenFailureClass::network, "network", "network"},
    {GenFailureClass::timeout, "timeout", "timeout"},
    {GenFailureClass::providerLimit, "providerLimit", "provider_limit"},
    {GenFailureClass::contentPolicy, "contentPolicy", "content_policy"},
    {GenFailureClass::cancel, "cancel", "cancelled"},
    {GenFailureClass::partial, "partial", "partial_animations"},
    {GenFailureClass::mediaConfig, "mediaConfig", "media_not_configured"},
    {GenFailureClass::unknown, "unknown", "unknown"},
};

const ClassNames& names(GenFailureClass c) {
    for (const ClassNames& n : kClasses) {
        if (n.value == c) {
            return n;
        }
    }
    // A value without a row gets the last one, so the unknown class has to stay at the end of the
    // table.
    return kClasses[std::size(kClasses) - 1];
}

}  // namespace

QList<GenFailureClass> allGenFailureClasses() {
    QList<GenFailureClass> all;
    for (const ClassNames& n : kClasses) {
        all << n.value;
    }
    return all;
}

QString rawValue(GenFailureClass c) {
    return QString::fromLatin1(names(c).raw);
}

// The match is exact: "providerlimit" or a name with a trailing space yields none.
std::optional<GenFailureClass> genFailureClassFromRaw(const QString& raw) {
    for (const ClassNames& n : kClasses) {
        if (raw == QLatin1String(n.raw)) {
            return n.value;
        }
    }
    return std::nullopt;
}

QString reportCode(GenFailureClass c) {
    return QString::fromLatin1(names(c).reportCode);
}

QString GenFailure::reportCode() const {
    const QString trimmed = subcode.trimmed();
    // The class access with subcode "no_key" reports "no_key"; with a blank one it reports
    // "access_denied".
    return trimmed.isEmpty() ? orvik::reportCode(code) : trimmed;
}

Error GenFailureError::toError() const {
    return Error{ErrorSource::job, int(failure.code), failure.userMessage, QVariant::fromValue(failure)};
}

std::optional<GenFailure> GenFailureError::from(const Error& error) {
    // The detail's type is checked too, because value() on a foreign type would return a default
    // GenFailure.
    if (!error.is(ErrorSource::job) || error.detail.metaType() != QMetaType::fromType<GenFailure>()) {
        return std::nullopt;
    }
    return error.detail.value<GenFailure>();
}

}  // namespace orvik
