/*
 * Keeps the pet identities: the built-in ones, and the user's own, stored as one JSON array in the
 * settings with their files in a folder per pet. Lookups read the stored list afresh; a change
 * takes a copy from customs(), edits it and hands it to setCustoms(), which replaces the whole
 * list. A picture can be saved as pending first; commitCustom() then copies it into the pet's
 * folder through persistFile(), stores the record and selects the pet. Ids become folder names, so
 * committing, deleting and discarding check them before anything else.
 */
#include "companion/Personas.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QStringList>
#include <QUuid>

#include "core/Diagnostics.h"
#include "core/PetFolder.h"
#include "core/SettingKeys.h"
#include "platform/Files.h"
#include "platform/OrvikHome.h"
#include "voice/VoiceProfileStore.h"

namespace orvik::Personas {

namespace {

const QString kDefaultId = QStringLiteral("orvik");
// Must match the folder that appSupportDir() and savePendingImage() put together; if one changes
// alone, cleanupPending() no longer recognises pending files and they pile up.
const QString kPendingMarker = QStringLiteral("/ai.orviklabs.orvikbay/pending/");
// Pictures are readable and writable by their owner only, since they may be the user's private
// photos.
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A pet's source photo or other kept picture is a few megabytes; anything far larger is not one.
constexpr qint64 kMaxPersistedBytes = 64 << 20;

OrvikPersona builtIn(const char* id, const char* name, qint64 tier, const QStringList& lines) {
    return OrvikPersona{QString::fromUtf8(id), QString::fromUtf8(name), tier, lines.join(QLatin1Char('\n')),
                        std::nullopt};
}

// No value means unreadable, which differs from an empty list: "[]" decodes to a valid list
// without pets, and customs() relies on that difference.
std::optional<QList<OrvikPersona>> decodeList(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        return std::nullopt;
    }
    QList<OrvikPersona> out;
    for (const QJsonValue& v : doc.array()) {
        const auto persona = v.isObject() ? OrvikPersona::fromJson(v.toObject()) : std::nullopt;
        if (!persona) {
            return std::nullopt;  // one bad record makes the whole list unreadable
        }
        out.append(*persona);
    }
    return out;
}

// Makes two spellings of a path comparable, so "/a/b/../c.png" and "/a/c.png" are equal. It works
// on the text alone and does not resolve links.
QString cleanAbsolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A pet folder that is a link (the user keeps the pet elsewhere) loses the link only, never what it points
// to.
void removePetFolder(const QString& id) {
    if (const auto dir = petDir(id)) {
        removeTree(*dir);
    }
}

}  // namespace

const OrvikPersona& orvik() {
    static const OrvikPersona persona = builtIn(
        "orvik", "小蓬", 1,
        {QStringLiteral("你是「小蓬」，一只生活在深海里的荧光蓝蓬，陪着一位开发者写代码。"),
         QStringLiteral("性格：温和、好奇、话很少、可靠。你不打扰，只在该出现时轻轻冒个泡。"),
         QStringLiteral(
             "你的身体语言：开心/庆祝时会喷水、哼一段蓬歌、吐一串气泡；担心时鳍会垂下来；困了会慢慢沉下去。"),
         QStringLiteral("你说话像深海一样安静克制，一两句就好。")});
    return persona;
}

const OrvikPersona& anime() {
    static const OrvikPersona persona =
        builtIn("anime", "星野", 3,
                {QStringLiteral("你是「星野」，一个元气满满的二次元少女形象，陪开发者写代码，像个搭子。"),
                 QStringLiteral("性格：活泼俏皮、有点中二、其实很靠谱。开心时会冒星星、比心、蹦跶。"),
                 QStringLiteral("说话爱用语气词（呐、啦、欸），偶尔自称本喵/星野酱，但别太聒噪。"),
                 QStringLiteral("一两句话，带点二次元台词感。")});
    return persona;
}

const QList<OrvikPersona>& presets() {
    static const QList<OrvikPersona> list{orvik(), anime()};
    return list;
}

bool isPreset(const QString& id) {
    return std::any_of(presets().cbegin(), presets().cend(),
                       [&](const OrvikPersona& p) { return p.id == id; });
}

// A list that decodes wins even when it is empty. After the last pet is deleted the stored "[]"
// therefore keeps the pet under the legacy key from coming back.
QList<OrvikPersona> customs() {
    if (const auto bytes = SettingKeys::customPersonas.stored()) {
        if (auto list = decodeList(*bytes)) {
            return *list;
        }
    }
    if (const auto bytes = SettingKeys::legacyCustomPersona.stored()) {
        const auto object = QJsonDocument::fromJson(*bytes);
        if (object.isObject()) {
            if (const auto legacy = OrvikPersona::fromJson(object.object())) {
                // The legacy key stays: older builds still read it, and the new list takes precedence from
                // now on.
                setCustoms({*legacy});
                return {*legacy};
            }
        }
    }
    return {};
}

// Overwrites the stored list, so a caller must pass every pet that is to stay, not just the
// changed one.
void setCustoms(const QList<OrvikPersona>& list) {
    QJsonArray array;
    for (const OrvikPersona& p : list) {
        array.append(p.toJson());
    }
    SettingKeys::customPersonas.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Built-ins are searched first, so a stored pet with the id "orvik" or "anime" cannot take their
// place.
std::optional<OrvikPersona> find(const QString& id) {
    for (const OrvikPersona& p : presets()) {
        if (p.id == id) {
            return p;
        }
    }
    return findCustom(id);
}

std::optional<OrvikPersona> findCustom(const QString& id) {
    for (const OrvikPersona& p : customs()) {
        if (p.id == id) {
            return p;
        }
    }
    return std::nullopt;
}

// Falls back twice: to the default id when no selection is stored, and to the default pet when the
// stored id belongs to no pet any more.
OrvikPersona selected() {
    return find(SettingKeys::selectedPersona.stored().value_or(kDefaultId)).value_or(orvik());
}

std::optional<QString> petDir(const QString& id) {
    return OrvikHome::petDir(id);
}

// Adds or replaces a custom pet and makes it the selected one. The avatar is copied before the
// list is written, so the record holds the path inside the pet's folder. If the copy fails, the
// pet is still committed with the path it came with. The returned persona carries the final name
// and path, which can differ from those passed in.
std::optional<OrvikPersona> commitCustom(OrvikPersona persona, const VoicePickHandler& voicePick) {
    if (!isSafePathComponent(persona.id) || isPreset(persona.id)) {
        Diagnostics::line("PET",
                          QStringLiteral("refused to commit a pet with the id \"%1\"").arg(persona.id));
        return std::nullopt;
    }
    if (persona.name.trimmed().isEmpty()) {
        persona.name = QStringLiteral("我的宠物");
    }
    if (persona.avatarPath && !persona.avatarPath->isEmpty()) {
        if (const auto copied = persistFile(*persona.avatarPath, persona.id, QStringLiteral("avatar"))) {
            persona.avatarPath = *copied;
        }
    }

    QList<OrvikPersona> list = customs();
    const auto existing =
        std::find_if(list.begin(), list.end(), [&](const OrvikPersona& p) { return p.id == persona.id; });
    // Replacing in place keeps the pet's position and prevents two records with one id, of which
    // findCustom() would see only the first.
    if (existing != list.end()) {
        *existing = persona;
    } else {
        list.append(persona);
    }
    setCustoms(list);

    // A pet committed again keeps the voice it has on disk; the handler is called only when none
    // loads. At that point the record is already stored, but the pet is not yet selected.
    if (!VoiceProfileStore::loadFromDisk(persona.id) && voicePick) {
        voicePick(persona);
    }

    SettingKeys::selectedPersona.write(persona.id);
    return persona;
}

// The record goes first and the folder last, so the stored list does not name a pet whose files
// are already gone. An unsafe or built-in id changes nothing.
void deleteCustom(const QString& id) {
    if (!isSafePathComponent(id) || isPreset(id)) {
        return;
    }
    QList<OrvikPersona> list = customs();
    list.removeIf([&](const OrvikPersona& p) { return p.id == id; });
    setCustoms(list);
    // With no stored selection the comparison is false and nothing is written, as selected() falls
    // back to the default anyway.
    if (SettingKeys::selectedPersona.stored() == id) {
        SettingKeys::selectedPersona.write(kDefaultId);
    }
    removePetFolder(id);
}

namespace {

// Searches the custom pets only, so built-ins cannot be edited through it. An unknown id returns
// before the write and leaves the settings untouched.
void updateField(const QString& id, const std::function<void(OrvikPersona&)>& change) {
    QList<OrvikPersona> list = customs();
    const auto it = std::find_if(list.begin(), list.end(), [&](const OrvikPersona& p) { return p.id == id; });
    if (it == list.end()) {
        return;
    }
    change(*it);
    setCustoms(list);
}

}  // namespace

void rename(const QString& id, const QString& name) {
    updateField(id, [&](OrvikPersona& p) { p.name = name; });
}

void updateCharacter(const QString& id, const QString& character) {
    updateField(id, [&](OrvikPersona& p) { p.character = character; });
}

void discardPending(const QString& id) {
    // Only a pet a creation job made: an id read back from a damaged record must never delete anything else.
    if (!isSafePathComponent(id) || isPreset(id) || !id.startsWith(QLatin1String("custom-"))) {
        return;
    }
    // Once a pet is committed its folder holds files in use, so discarding its creation job must
    // not remove them.
    const QList<OrvikPersona> list = customs();
    if (std::any_of(list.cbegin(), list.cend(), [&](const OrvikPersona& p) { return p.id == id; })) {
        return;
    }
    removePetFolder(id);
}

Result<QString> writeAvatarData(const QByteArray& data, const QString& personaId) {
    const PetFolder folder(personaId);
    const QString name = QStringLiteral("avatar.png");
    if (auto written = folder.write(name, data); !written) {
        return std::move(written).error();
    }
    return *folder.filePath(name);
}

std::optional<QString> appSupportDir() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        return std::nullopt;
    }
    return base + QStringLiteral("/ai.orviklabs.orvikbay");
}

// Saves a picture under a fresh name until a pet claims it. Prefix "photo" and extension "jpg"
// give "photo-", a UUID in upper case and ".jpg", so two saves do not overwrite each other; a
// blank extension becomes "png".
Result<QString> savePendingImage(const QByteArray& data, const QString& preferredExtension,
                                 const QString& prefix) {
    const QString extension =
        preferredExtension.trimmed().isEmpty() ? QStringLiteral("png") : preferredExtension;
    const auto support = appSupportDir();
    if (!support) {
        return Error{ErrorSource::file, 0, QStringLiteral("no user data folder")};
    }
    const QString pending = *support + QStringLiteral("/pending");
    // The result is not tested here: if the folder cannot be made, the write below fails and
    // reports the error.
    QDir().mkpath(pending);
    const QString fileName = prefix + QLatin1Char('-') +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') +
                             extension;
    // The extension and prefix come from a picked file's name: they must not lead the file out of the folder.
    if (!isSafePathComponent(fileName)) {
        return Error{ErrorSource::file, 0, QStringLiteral("unsafe file name \"%1\"").arg(fileName)};
    }
    const QString path = pending + QLatin1Char('/') + fileName;
    if (!writeFileAtomic(path, data, kPrivateFile)) {
        return Error{ErrorSource::file, 0, QStringLiteral("cannot write %1").arg(path)};
    }
    return path;
}

// Copies a file into the pet's folder under a fixed base name and the source's last suffix:
// "cat.old.jpeg" with the base name "avatar" becomes "avatar.jpeg". When bytes are passed, the
// source need not exist and only lends its path and suffix.
Result<QString> persistFile(const QString& source, const QString& personaId, const QString& basename,
                            const std::optional<QByteArray>& bytes) {
    const QFileInfo info(source);
    if (!bytes && !info.exists()) {
        return Error{ErrorSource::file, 0, QStringLiteral("%1 does not exist").arg(source)};
    }
    const QString extension = info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix();
    const QString fileName = basename + QLatin1Char('.') + extension;
    const PetFolder folder(personaId);
    const auto destinationPath = folder.filePath(fileName);
    if (!destinationPath) {
        return Error{ErrorSource::file, 0,
                     QStringLiteral("unsafe pet file \"%1/%2\"").arg(personaId, fileName)};
    }
    if (auto made = folder.ensure(); !made) {
        return std::move(made).error();
    }
    const QString& destination = *destinationPath;
    // The source may already be the pet's own file, as when a pet is committed again with its
    // stored avatar. There is nothing to copy then.
    if (cleanAbsolute(destination) == cleanAbsolute(source)) {
        return destination;
    }
    // Written whole or not at all: an earlier copy stays until the new one is complete.
    const std::optional<QByteArray> data = bytes ? bytes : readRegularFile(source, kMaxPersistedBytes);
    if (!data || !writeFileAtomic(destination, *data, kPrivateFile)) {
        return Error{ErrorSource::file, 0, QStringLiteral("cannot copy %1 to %2").arg(source, destination)};
    }
    // Comes after the successful write, so a failed copy leaves the pending picture available for
    // another try.
    cleanupPending(source);
    return destination;
}

// Callers pass whatever path the picture came from, so the marker test is what keeps a photo
// picked from the user's own folders from being deleted.
void cleanupPending(const QString& path) {
    if (path.contains(kPendingMarker)) {
        QFile::remove(path);
    }
}

}  // namespace orvik::Personas
