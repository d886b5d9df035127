#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/Result.h"

namespace orvik {

// The kind of failure that ended a creation or fill job; the raw value names it in records.
enum class GenFailureClass {
    auth,
    access,
    quota,
    network,
    timeout,
    providerLimit,
    contentPolicy,
    cancel,
    partial,
    mediaConfig,
    unknown,
};

// Every class, in declaration order.
QList<GenFailureClass> allGenFailureClasses();
QString rawValue(GenFailureClass c);
// None for a text that names no class.
std::optional<GenFailureClass> genFailureClassFromRaw(const QString& raw);
// The code a failure of this class is reported under when it has no subcode of its own.
QString reportCode(GenFailureClass c);

// One job failure, classified: what the user reads, whether the files made so far are worth keeping for
// another run of the same request, and the raw text for diagnostics.
struct GenFailure {
    GenFailureClass code = GenFailureClass::unknown;
    QString subcode;
    QString userMessage;
    bool resumable = true;
    QString technical;

    // The trimmed subcode, or the class's code when the subcode is blank.
    QString reportCode() const;

    bool operator==(const GenFailure&) const = default;
};

// A failure that was classified where it happened, so the classifier passes it on unchanged.
struct GenFailureError {
    GenFailure failure;

    QString errorDescription() const { return failure.userMessage; }
    // As the program's error: source Job, the class as code, the user text, the failure itself as detail.
    Error toError() const;
    // The failure an error of source Job carries; none for any other error.
    static std::optional<GenFailure> from(const Error& error);
};

}  // namespace orvik
