/*
 * Turns a checkpoint into JSON and back, and derives the fingerprint that ties a request to its
 * earlier job. encode() and decode() must name the same keys, since decode() rejects a record that
 * lacks a required one. For a fingerprint, the photo is hashed first, a missing hash is replaced
 * by a text made from the path, and the five-argument fingerprintOf() joins everything and digests
 * it.
 */
#include "jobs/PetGenCheckpoint.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/Graphemes.h"
#include "jobs/OrderedJson.h"

namespace orvik {

namespace {

// Gives texts such as: checkpoint: "stage" is missing or not a string.
Error badKey(const QString& key, const char* expected) {
    return Error{ErrorSource::decoding, 0,
                 QStringLiteral("checkpoint: \"%1\" is missing or not %2").arg(key, expected)};
}

// The SHA-256 of a regular file's bytes, read in pieces so a large photo never sits in memory whole; none
// when it cannot be read or holds nothing.
std::optional<QByteArray> fileSha256(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;  // a pipe or device would block or never end
    }
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData() fails unless the file was read to its end; pos() is then how much it held.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file) || file.pos() == 0) {
        return std::nullopt;
    }
    return hash.result();
}

// A content hash: the first 32 hexadecimal digits of a SHA-256.
QString hashDigits(const QByteArray& sha256) {
    // Keeps 32 of the 64 digits, which is the first 16 bytes of the digest.
    return QString::fromLatin1(sha256.toHex().left(32));
}

}  // namespace

// The required texts are written even when empty, because decode() insists on their keys; only the
// three optionals may be left out.
QByteArray PetGenCheckpoint::encode() const {
    return OrderedJson()
        .add(QStringLiteral("fingerprint"), fingerprint)
        .add(QStringLiteral("personaId"), personaId)
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("character"), character)
        .add(QStringLiteral("style"), style)
        .add(QStringLiteral("personality"), personality)
        .add(QStringLiteral("extra"), extra)
        .add(QStringLiteral("stage"), stage)
        .add(QStringLiteral("completedFrameSets"), completedFrameSets)
        .add(QStringLiteral("updatedAt"), QJsonValue(updatedAt))
        .add(QStringLiteral("lastErrorCode"), lastErrorCode)
        .add(QStringLiteral("lastErrorMessage"), lastErrorMessage)
        .add(QStringLiteral("imageContentHash"), imageContentHash)
        .bytes();
}

Result<PetGenCheckpoint> PetGenCheckpoint::decode(const QByteArray& bytes) {
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // A failed parse yields a null document, so this one test covers broken JSON and empty input
    // as well as a top-level array.
    if (!document.isObject()) {
        return Error{ErrorSource::decoding, 0, QStringLiteral("checkpoint: not a JSON object")};
    }
    const QJsonObject o = document.object();
    PetGenCheckpoint c;
    // Every key in this table is required. Adding one makes checkpoints saved without it
    // undecodable, and loadCheckpoint() then treats those pets as having none; a later addition
    // belongs among the optionals below.
    const std::pair<const char*, QString*> texts[] = {
        {"fingerprint", &c.fingerprint},
        {"personaId", &c.personaId},
        {"name", &c.name},
        {"character", &c.character},
        {"style", &c.style},
        {"personality", &c.personality},
        {"extra", &c.extra},
        {"stage", &c.stage},
    };
    for (const auto& [key, field] : texts) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString()) {
            return badKey(QLatin1String(key), "a string");
        }
        *field = v.toString();
    }
    const QJsonValue sets = o.value(QLatin1String("completedFrameSets"));
    if (!sets.isArray()) {
        return badKey(QStringLiteral("completedFrameSets"), "a list of strings");
    }
    for (const QJsonValue& v : sets.toArray()) {
        // One wrong item rejects the whole record: ["a", 3] is an error, not a list of one.
        if (!v.isString()) {
            return badKey(QStringLiteral("completedFrameSets"), "a list of strings");
        }
        c.completedFrameSets << v.toString();
    }
    const QJsonValue updated = o.value(QLatin1String("updatedAt"));
    if (!updated.isDouble()) {
        return badKey(QStringLiteral("updatedAt"), "a number");
    }
    c.updatedAt = updated.toDouble();
    const std::pair<const char*, std::optional<QString>*> optionals[] = {
        {"lastErrorCode", &c.lastErrorCode},
        {"lastErrorMessage", &c.lastErrorMessage},
        {"imageContentHash", &c.imageContentHash},
    };
    for (const auto& [key, field] : optionals) {
        const QJsonValue v = o.value(QLatin1String(key));
        // Null and absent both leave the field empty, so a null key disappears the next time the
        // record is saved.
        if (v.isString()) {
            *field = v.toString();
        } else if (!v.isUndefined() && !v.isNull()) {
            return badKey(QLatin1String(key), "a string");
        }
    }
    return c;
}

// Mind the argument count when calling the overloads: the fourth argument is a path here, but the
// image hash in the five-argument one.
QString PetGenCheckpoint::fingerprintOf(const QString& style, const QString& personality,
                                        const QString& extra, const QString& sourcePath) {
    return fingerprintOfHashed(style, personality, extra, sourcePath, imageContentHashOfFile(sourcePath));
}

QString PetGenCheckpoint::fingerprintOfHashed(const QString& style, const QString& personality,
                                              const QString& extra, const QString& sourcePath,
                                              const std::optional<QString>& hash) {
    QString imageHash;
    // With no hash, /pics/cat.png gives "unreadable:cat.png:13". An unreadable photo of the same
    // name whose path is equally long, such as /docs/cat.png, gives the same text and so the same
    // fingerprint.
    if (hash) {
        imageHash = *hash;
    } else {
        // One arg() call, so a "%2" in the file name is never taken for a placeholder.
        imageHash = QStringLiteral("unreadable:%1:%2")
                        .arg(QFileInfo(sourcePath).fileName(), QString::number(Graphemes::count(sourcePath)));
    }
    return fingerprintOf(style, personality, extra, imageHash, recipe());
}

QString PetGenCheckpoint::fingerprintOf(const QString& style, const QString& personality,
                                        const QString& extra, const QString& imageHash,
                                        const QString& recipe) {
    // Style " soft ", no personality and extra "hat" give "restyle-v6-user-only|soft||hat|"
    // followed by the image hash. An empty wish keeps its separator, so the same word as style or
    // as personality gives different texts. Changing the order, the separator or the trimming
    // changes fingerprints, and saved checkpoints would no longer match their requests.
    const QString joined =
        QStringList{recipe, style.trimmed(), personality.trimmed(), extra.trimmed(), imageHash}.join(
            QLatin1Char('|'));
    return QString::fromLatin1(
        QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

// Empty data still gets a hash here, whereas imageContentHashOfFile() returns none for an empty
// file; for other content the two agree.
QString PetGenCheckpoint::imageContentHashOf(const QByteArray& data) {
    return hashDigits(QCryptographicHash::hash(data, QCryptographicHash::Sha256));
}

std::optional<QString> PetGenCheckpoint::imageContentHashOfFile(const QString& path) {
    if (const auto sha = fileSha256(path)) {
        return hashDigits(*sha);
    }
    return std::nullopt;
}

}  // namespace orvik
