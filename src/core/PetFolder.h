#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/Result.h"

namespace orvik {

// The files of one pet: its own folder ~/.orvik/pets/<id>/ first, the application's resources
// (<root>/pets/<id>/) behind it for the built-in pets. The id and file names come from outside, so each must
// be a safe path component: an unsafe one reads nothing and writes nothing. The folder is private (0700), its
// files too (0600), and a write replaces a file atomically, so a reader sees the old or the new one whole.
class PetFolder {
public:
    // The root of the application's own resources.
    static QString resources();

    explicit PetFolder(QString id);

    const QString& id() const { return id_; }
    bool isSafe() const;

    // ~/.orvik/pets/<id>; none for an unsafe id.
    std::optional<QString> path() const;
    // ~/.orvik/pets/<id>/<name>; none for an unsafe id or name.
    std::optional<QString> filePath(const QString& name) const;
    // <root>/<prefix>pets/<id>/<name>; none for an unsafe id or name.
    std::optional<QString> resourcePath(const QString& name, const QString& root = resources(),
                                        const QString& prefix = {}) const;

    // The most a pet's record file (manifest, profile, voice) may hold; a larger one counts as unreadable.
    static constexpr qint64 kMaxRecordBytes = 4LL << 20;

    // The bytes of the pet's own file; none when it is missing, unreadable, larger than kMaxRecordBytes or
    // no regular file (a pipe or a device there is never opened for reading, so it cannot hold the caller).
    std::optional<QByteArray> readOwn(const QString& name) const;
    // The bytes of the resource file; none when it is missing or as readOwn() refuses it.
    std::optional<QByteArray> readResource(const QString& name, const QString& root = resources(),
                                           const QString& prefix = {}) const;

    // The pet's own file when it decodes, else the resource file decoded; none when neither does. `decode`
    // takes the bytes and returns a std::optional of the record.
    template <typename Decode>
    auto load(const QString& name, Decode decode, const QString& root = resources()) const
        -> decltype(decode(QByteArray())) {
        if (const auto bytes = readOwn(name)) {
            if (auto own = decode(*bytes)) {
                return own;
            }
        }
        if (const auto bytes = readResource(name, root)) {
            return decode(*bytes);
        }
        return std::nullopt;
    }

    // Creates the pet's folder and its parents (each 0700) when missing and yields its path.
    Result<QString> ensure() const;
    // Writes <name> in the pet's folder atomically (0600), creating the folder first. On failure the old file
    // is intact.
    Result<void> write(const QString& name, const QByteArray& bytes) const;

private:
    QString id_;
};

}  // namespace orvik
