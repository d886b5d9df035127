#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/PetFolder.h"
#include "pet/PetPack.h"

namespace orvik {

// A persona's offline lines, so the pet speaks in character without asking any model.
struct LinePack {
    QStringList done;        // a task finished
    QStringList needsInput;  // the user has to decide something
    QStringList petted;      // tapped or stroked
    QStringList digest;      // opening of a daily report
    QStringList usage;       // usage runs high
    QStringList reflect;     // caring reflection questions
    QStringList rest;        // asking the user to take a break

    bool operator==(const LinePack&) const = default;

    // Only the three lists that the pet reaches without a pack rule make a pack worth keeping.
    bool isUsable() const { return !done.isEmpty() || !needsInput.isEmpty() || !petted.isEmpty(); }

    const QStringList& bucket(LineBucket which) const;

    // Strict: all seven keys must hold lists of strings; other keys are ignored.
    static std::optional<LinePack> fromJson(const QJsonObject& object);
    static std::optional<LinePack> decode(const QByteArray& bytes);
    QJsonObject toJson() const;
    QByteArray encode() const;  // compact
};

// Where line packs are read from: the pet folder ~/.orvik/pets/<id>/lines.json first, the application's
// resources (pets/<id>/lines.json) second.
namespace LinePackStore {

// ~/.orvik/pets/<id>/lines.json; none for an unsafe id.
std::optional<QString> diskPath(const QString& id);

// The modification time of the pet's own lines.json; none when it cannot be read.
std::optional<QDateTime> generatedAt(const QString& id);

// The pet's own file when it decodes (even with empty lists), else <bundleRoot>/pets/<id>/lines.json, else
// none.
std::optional<LinePack> load(const QString& id, const QString& bundleRoot = PetFolder::resources());

}  // namespace LinePackStore
}  // namespace orvik
