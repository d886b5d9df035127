/*
 * Turns a pet's id and a file name into paths, and reads and writes the files behind them. The two
 * readers go through the path builders and yield nothing when those refuse a name. Writing makes
 * the same check, then ensures the folder, then replaces the file. The object holds just the id,
 * so nothing read from disk is kept between calls.
 */
#include "core/PetFolder.h"

#include <QFileDevice>

#include "platform/Files.h"
#include "platform/OrvikHome.h"

namespace orvik {

QString PetFolder::resources() {
    return QStringLiteral(":");
}

PetFolder::PetFolder(QString id) : id_(std::move(id)) {}

bool PetFolder::isSafe() const {
    return isSafePathComponent(id_);
}

std::optional<QString> PetFolder::path() const {
    return OrvikHome::petDir(id_);
}

std::optional<QString> PetFolder::filePath(const QString& name) const {
    return OrvikHome::petFile(id_, name);
}

std::optional<QString> PetFolder::resourcePath(const QString& name, const QString& root,
                                               const QString& prefix) const {
    if (!isSafe() || !isSafePathComponent(name)) {
        return std::nullopt;
    }
    // The prefix is joined straight onto "pets/", so a non-empty one has to bring its own closing
    // slash: root ":", prefix "a/", id "b" and name "c" give ":/a/pets/b/c".
    return root + QLatin1Char('/') + prefix + QStringLiteral("pets/") + id_ + QLatin1Char('/') + name;
}

std::optional<QByteArray> PetFolder::readOwn(const QString& name) const {
    const auto file = filePath(name);
    return file ? readRegularFile(*file, kMaxRecordBytes) : std::nullopt;
}

std::optional<QByteArray> PetFolder::readResource(const QString& name, const QString& root,
                                                  const QString& prefix) const {
    const auto file = resourcePath(name, root, prefix);
    return file ? readRegularFile(*file, kMaxRecordBytes) : std::nullopt;
}

Result<QString> PetFolder::ensure() const {
    if (!isSafe()) {
        return Error{ErrorSource::file, 0, QStringLiteral("unsafe pet id \"%1\"").arg(id_)};
    }
    if (const auto made = OrvikHome::ensurePetDir(id_)) {
        return *made;
    }
    // path() has a value here, since an unsafe id has already returned above.
    return Error{ErrorSource::file, 0, QStringLiteral("cannot create %1").arg(*path())};
}

Result<void> PetFolder::write(const QString& name, const QByteArray& bytes) const {
    const auto file = filePath(name);
    if (!file) {
        return Error{ErrorSource::file, 0, QStringLiteral("unsafe pet file \"%1/%2\"").arg(id_, name)};
    }
    // Comes after the path check, so a refused name does not leave a new folder behind.
    if (auto made = ensure(); !made) {
        return std::move(made).error();
    }
    if (!writeFileAtomic(*file, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return Error{ErrorSource::file, 0, QStringLiteral("cannot write %1").arg(*file)};
    }
    return {};
}

}  // namespace orvik
