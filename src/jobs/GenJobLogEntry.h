#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

// One line of a job log: a stage reached or an event of a creation or fill job. Written for diagnosis only;
// nothing in the program reads the logs back.
struct GenJobLogEntry {
    double at = 0;  // seconds since 1970, with fraction
    QString stage;  // a checkpoint stage or an event name of the writing job
    std::optional<QString> code;
    std::optional<QString> message;
    std::optional<QString> fingerprint;
    // When present and not empty, the line also goes to the pet's own log.
    std::optional<QString> personaId;
    std::optional<QStringList> completedFrameSets;
    std::optional<QStringList> missingFrameSets;

    bool operator==(const GenJobLogEntry&) const = default;

    // Compact JSON on one line (no line feed), keys in field order, absent fields left out.
    QByteArray encode() const;
};

}  // namespace orvik
