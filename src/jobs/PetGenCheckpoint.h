#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/Result.h"

namespace orvik {

// How far the last job of a pet got.
namespace PetGenStage {
constexpr QLatin1String start{"start"};
constexpr QLatin1String restyleRunning{"restyle_running"};
constexpr QLatin1String restyleDone{"restyle_done"};
constexpr QLatin1String restyleApproved{"restyle_approved"};
constexpr QLatin1String packDone{"pack_done"};
constexpr QLatin1String animatePartial{"animate_partial"};
constexpr QLatin1String complete{"complete"};
constexpr QLatin1String failed{"failed"};
}  // namespace PetGenStage

// The record of the last creation or fill job of a pet, kept as checkpoint.json in its folder: which
// request it served (the fingerprint), how far it got and its last failure. A later request with the same
// fingerprint resumes from it.
struct PetGenCheckpoint {
    QString fingerprint;
    QString personaId;
    QString name;
    QString character;
    QString style;
    QString personality;
    QString extra;
    QString stage;
    QStringList completedFrameSets;
    double updatedAt = 0;  // seconds since 1970, with fraction
    std::optional<QString> lastErrorCode;
    std::optional<QString> lastErrorMessage;
    std::optional<QString> imageContentHash;

    bool operator==(const PetGenCheckpoint&) const = default;

    // Compact JSON, keys in field order, absent optionals left out.
    QByteArray encode() const;
    // Strict: every required key present with its type, optionals absent, null or of their type; unknown keys
    // are ignored. The error names the failing key.
    static Result<PetGenCheckpoint> decode(const QByteArray& bytes);

    // The recipe of the current creation job; a new one makes every earlier request new again.
    static QString recipe() { return QStringLiteral("restyle-v6-user-only"); }

    // The fingerprint of a creation request: the wishes and the photo at `sourcePath`. A photo that cannot be
    // read, or is empty, counts by its file name and the length of its path.
    static QString fingerprintOf(const QString& style, const QString& personality, const QString& extra,
                                 const QString& sourcePath);
    // The same with the photo's content hash as its reader made it (none: unreadable or empty).
    static QString fingerprintOfHashed(const QString& style, const QString& personality, const QString& extra,
                                       const QString& sourcePath, const std::optional<QString>& hash);
    // 24 hexadecimal digits of the request: the wishes trimmed, the image hash and the recipe as given.
    static QString fingerprintOf(const QString& style, const QString& personality, const QString& extra,
                                 const QString& imageHash, const QString& recipe);
    // 32 hexadecimal digits (lower case) of the SHA-256 of the bytes.
    static QString imageContentHashOf(const QByteArray& data);
    // The same of a regular file's bytes, read in pieces; none when it cannot be read or holds nothing.
    static std::optional<QString> imageContentHashOfFile(const QString& path);
};

}  // namespace orvik
