/*
 * Converts line packs to and from JSON and finds them on disk. Reading is all or nothing: bytes
 * are parsed to an object, then each of the seven lists is checked, and a single bad one rejects
 * the pack. The store part leaves the choice of folder and the fallback to PetFolder, handing it
 * decode() to judge a file's content.
 */
#include "companion/LinePack.h"

#include <QFileInfo>
#include <QJsonArray>

#include "core/PetFolder.h"
#include "platform/Json.h"

namespace orvik {

namespace {

// LinePackGenerator writes its packs under this name with a literal of its own, so the two must
// stay the same.
const QString kFileName = QStringLiteral("lines.json");

// One element that is not a string fails the whole list; an empty array is a valid, empty list.
std::optional<QStringList> stringList(const QJsonObject& o, const QString& key) {
    const auto array = json::optArr(o, key);
    if (!array) {
        return std::nullopt;
    }
    QStringList out;
    for (const QJsonValue& v : *array) {
        if (!v.isString()) {
            return std::nullopt;
        }
        out << v.toString();
    }
    return out;
}

}  // namespace

const QStringList& LinePack::bucket(LineBucket which) const {
    switch (which) {
        case LineBucket::done:
            return done;
        case LineBucket::needsInput:
            return needsInput;
        case LineBucket::petted:
            return petted;
        case LineBucket::digest:
            return digest;
        case LineBucket::usage:
            return usage;
        case LineBucket::reflect:
            return reflect;
        case LineBucket::rest:
            return rest;
    }
    // Reached only by a value outside the enumerators; there is no default case, so compilers can
    // warn when a new bucket is not handled.
    return done;
}

std::optional<LinePack> LinePack::fromJson(const QJsonObject& o) {
    LinePack pack;
    // Each key points at the member it fills. A new list has to be added here, in toJson() and in
    // bucket(); if toJson() lacked it, fromJson() would refuse the packs written.
    const std::pair<const char*, QStringList*> fields[] = {
        {"done", &pack.done},     {"needsInput", &pack.needsInput}, {"petted", &pack.petted},
        {"digest", &pack.digest}, {"usage", &pack.usage},           {"reflect", &pack.reflect},
        {"rest", &pack.rest},
    };
    for (const auto& [key, list] : fields) {
        auto value = stringList(o, QString::fromLatin1(key));
        if (!value) {
            return std::nullopt;
        }
        *list = std::move(*value);
    }
    return pack;
}

std::optional<LinePack> LinePack::decode(const QByteArray& bytes) {
    const auto object = json::parseObject(bytes);
    return object ? fromJson(*object) : std::nullopt;
}

QJsonObject LinePack::toJson() const {
    return QJsonObject{
        {QStringLiteral("done"), QJsonArray::fromStringList(done)},
        {QStringLiteral("needsInput"), QJsonArray::fromStringList(needsInput)},
        {QStringLiteral("petted"), QJsonArray::fromStringList(petted)},
        {QStringLiteral("digest"), QJsonArray::fromStringList(digest)},
        {QStringLiteral("usage"), QJsonArray::fromStringList(usage)},
        {QStringLiteral("reflect"), QJsonArray::fromStringList(reflect)},
        {QStringLiteral("rest"), QJsonArray::fromStringList(rest)},
    };
}

QByteArray LinePack::encode() const {
    return json::compact(toJson());
}

namespace LinePackStore {

std::optional<QString> diskPath(const QString& id) {
    return PetFolder(id).filePath(kFileName);
}

std::optional<QDateTime> generatedAt(const QString& id) {
    const auto path = diskPath(id);
    if (!path) {
        return std::nullopt;
    }
    const QFileInfo info(*path);
    // A folder of that name does not count as a pack, though it has a modification time too.
    if (!info.isFile()) {
        return std::nullopt;
    }
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? std::optional(modified) : std::nullopt;
}

std::optional<LinePack> load(const QString& id, const QString& bundleRoot) {
    return PetFolder(id).load(kFileName, &LinePack::decode, bundleRoot);
}

}  // namespace LinePackStore
}  // namespace orvik
