/*
 * Keeps settings as one JSON object in memory, mirrored to a file that may also be edited from
 * outside. Before each write, and when the watcher reports a change, the file is merged into
 * values_ key by key, with onDisk_ as the content last read or written. Methods ending in Locked
 * expect mutex_ to be held, while signals go out after it is released. A write that meets an
 * unreadable file renames it first, and if that fails blocked_ stops saving.
 */
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>

#include "platform/Clock.h"
#include "platform/Files.h"

namespace orvik {

namespace {
// Marks an object as wrapped bytes: setData() stores abc as {"$data": "YWJj"}, and object()
// refuses such a value.
const QString kDataKey = QStringLiteral("$data");
UserDefaults* sharedDefaults = nullptr;

// Far above any real settings file; a bigger one is not ours to parse.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

// A missing file may simply be written anew, while an unreadable one has content to keep; bytes
// are set only for readable.
struct DiskRead {
    enum class Kind { absent, readable, unreadable } kind;
    QByteArray bytes;
};

DiskRead readDefaultsFile(const QString& path) {
    if (!QFileInfo::exists(path)) {
        return {DiskRead::Kind::absent, {}};
    }
    // Only a regular file is opened: a FIFO in its place would block the reader.
    std::optional<QByteArray> bytes = readRegularFile(path, kMaxFileBytes);
    if (!bytes) {
        return {DiskRead::Kind::unreadable, {}};
    }
    return {DiskRead::Kind::readable, std::move(*bytes)};
}

}  // namespace

UserDefaults::UserDefaults(QString filePath, QObject* parent) : QObject(parent), path_(std::move(filePath)) {
    {
        QStringList loaded;
        QMutexLocker lock(&mutex_);
        mergeFromDiskLocked(Unreadable::moveAsideAtStart, loaded);
    }
    // Live re-reads need the event loop of the thread that owns us; without one the next write still merges.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        watcher_ = new QFileSystemWatcher(this);
        connect(watcher_, &QFileSystemWatcher::fileChanged, this, &UserDefaults::reload);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &UserDefaults::reload);
        watchFile();
    }
}

QString UserDefaults::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/orvik/defaults.json");
}

UserDefaults& UserDefaults::shared() {
    if (sharedDefaults) {
        return *sharedDefaults;
    }
    static UserDefaults defaults(defaultPath());
    return defaults;
}

void UserDefaults::setShared(UserDefaults* defaults) {
    sharedDefaults = defaults;
}

bool UserDefaults::contains(const QString& key) const {
    QMutexLocker lock(&mutex_);
    return values_.contains(key);
}

QJsonValue UserDefaults::value(const QString& key) const {
    QMutexLocker lock(&mutex_);
    // A missing key gives Undefined, which fails the type tests of the getters below, so missing
    // and wrongly typed look alike to them.
    return values_.value(key);
}

std::optional<double> UserDefaults::number(const QString& key) const {
    const auto v = value(key);
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}

std::optional<bool> UserDefaults::boolean(const QString& key) const {
    const auto v = value(key);
    return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const auto v = value(key);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<QJsonArray> UserDefaults::array(const QString& key) const {
    const auto v = value(key);
    return v.isArray() ? std::optional(v.toArray()) : std::nullopt;
}

std::optional<QJsonObject> UserDefaults::object(const QString& key) const {
    const auto v = value(key);
    if (!v.isObject() || v.toObject().contains(kDataKey)) {
        return std::nullopt;
    }
    return v.toObject();
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const auto v = value(key);
    if (!v.isObject()) {
        return std::nullopt;
    }
    const auto encoded = v.toObject().value(kDataKey);
    if (!encoded.isString()) {
        return std::nullopt;
    }
    return QByteArray::fromBase64(encoded.toString().toLatin1());
}

// The value in memory changes even when saving fails; false tells only that the save failed.
// changed(key) is emitted in either case, also when the value is the same as before.
bool UserDefaults::set(const QString& key, const QJsonValue& value) {
    QStringList outside;
    bool saved;
    {
        QMutexLocker lock(&mutex_);
        // An edit made to the file since our last look survives this write, key by key.
        mergeFromDiskLocked(Unreadable::moveAside, outside);
        if (value.isUndefined()) {
            values_.remove(key);
        } else {
            values_.insert(key, value);
        }
        // A write that changes nothing (a default written again, a key removed that was never there) leaves
        // the file alone: several of them run at every start.
        saved = (fileHoldsOnDisk_ && values_ == onDisk_) || saveLocked();
    }
    // The key being set may also have changed outside; it is taken out so that it is announced
    // once.
    outside.removeAll(key);
    emitChanged(outside);
    emit changed(key);
    return saved;
}

bool UserDefaults::setData(const QString& key, const QByteArray& bytes) {
    return set(key, QJsonObject{{kDataKey, QString::fromLatin1(bytes.toBase64())}});
}

bool UserDefaults::remove(const QString& key) {
    return set(key, QJsonValue(QJsonValue::Undefined));
}

QStringList UserDefaults::keys(const QString& prefix) const {
    QMutexLocker lock(&mutex_);
    QStringList out;
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        if (it.key().startsWith(prefix)) {
            out << it.key();
        }
    }
    return out;
}

void UserDefaults::reload() {
    QStringList outside;
    {
        QMutexLocker lock(&mutex_);
        // A file caught half-written by another program stays where it is, and the values held
        // stay in use.
        mergeFromDiskLocked(Unreadable::leave, outside);
    }
    watchFile();  // an atomic replace ends the watch on the old file
    emitChanged(outside);
}

// Merges three ways: onDisk_ is the old content, disk the new, values_ ours. With a=1 in onDisk_
// and values_, an unsaved b=2 in values_, and a=3 in the file, a becomes 3 and is reported, while
// b is in neither file state and stays 2. When both sides changed a key, the file wins.
void UserDefaults::mergeFromDiskLocked(Unreadable unreadable, QStringList& changedKeys) {
    const DiskRead read = readDefaultsFile(path_);
    if (read.kind == DiskRead::Kind::absent) {
        blocked_ = false;
        // onDisk_ still has the old content, so without this flag set() could take an unchanged
        // value for saved and not recreate the file.
        fileHoldsOnDisk_ = false;
        return;  // a deleted file changes nothing here; the next write brings it back
    }
    // Also ends the re-read that the watcher starts after our own save, since saveLocked() stores
    // the bytes it wrote.
    if (read.kind == DiskRead::Kind::readable && read.bytes == diskBytes_) {
        return;  // nothing new since our last read or write
    }
    QJsonObject disk;
    bool parsed = false;
    if (read.kind == DiskRead::Kind::readable) {
        const QJsonDocument doc = QJsonDocument::fromJson(read.bytes);
        parsed = doc.isObject();
        disk = doc.object();
    }
    if (!parsed) {
        fileHoldsOnDisk_ = false;
        if (unreadable != Unreadable::leave) {
            moveAsideLocked(unreadable == Unreadable::moveAsideAtStart);
        }
        return;
    }
    blocked_ = false;
    QStringList keys = onDisk_.keys() + disk.keys();
    keys.removeDuplicates();
    for (const QString& key : keys) {
        const QJsonValue now = disk.value(key);
        if (now == onDisk_.value(key) || now == values_.value(key)) {
            continue;  // not changed out there, or already what we hold
        }
        if (now.isUndefined()) {
            values_.remove(key);
        } else {
            values_.insert(key, now);
        }
        changedKeys << key;
    }
    onDisk_ = disk;
    diskBytes_ = read.bytes;
    fileHoldsOnDisk_ = true;
}

void UserDefaults::moveAsideLocked(bool atStart) {
    const QString stamped = path_ + QStringLiteral(".unreadable-") +
                            Clock::shared().now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stamped;
    // exists() follows links and is false for a dangling one, hence the second test. Another file
    // set aside within the same second gets -2.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n) {
        aside = stamped + QLatin1Char('-') + QString::number(n);
    }
    if (!QFile::rename(path_, aside)) {
        if (!blocked_) {
            qWarning(
                "[DEFAULTS] %s could not be read nor moved aside; settings are not saved until it is fixed",
                qPrintable(path_));
        }
        // From now on saveLocked() refuses, as its atomic replace would destroy the only copy of
        // the unreadable file.
        blocked_ = true;
        return;
    }
    qWarning("[DEFAULTS] %s could not be read; kept it as %s and %s", qPrintable(path_), qPrintable(aside),
             atStart ? "started with the defaults" : "wrote the settings in use");
    blocked_ = false;
    // With the old content forgotten, keys lacking from a file that appears later do not count as
    // deleted, and the values in use survive.
    onDisk_ = QJsonObject();
    diskBytes_ = QByteArray();
}

bool UserDefaults::saveLocked() {
    if (blocked_) {
        qWarning("[DEFAULTS] did not save %s: it could not be read nor moved aside", qPrintable(path_));
        return false;
    }
    const auto bytes = QJsonDocument(values_).toJson(QJsonDocument::Indented);
    if (!writeFileAtomic(path_, bytes, QFile::ReadOwner | QFile::WriteOwner)) {
        qWarning("[DEFAULTS] could not save %s", qPrintable(path_));
        return false;
    }
    onDisk_ = values_;
    diskBytes_ = bytes;
    fileHoldsOnDisk_ = true;
    // set() may run on another thread, while watchFile() works only on the one this object lives
    // on, so the call is queued there.
    if (watcher_ != nullptr) {
        // The first write may have made the folder; a replaced file needs a new watch.
        QMetaObject::invokeMethod(
            this, [this] { watchFile(); }, Qt::QueuedConnection);
    }
    return true;
}

// Adds only the watches that are missing, so it can be called repeatedly. The folder is watched as
// well because a file that does not exist yet cannot be, and its creation shows up as a folder
// change.
void UserDefaults::watchFile() {
    if (watcher_ == nullptr || QThread::currentThread() != thread()) {
        return;
    }
    const QFileInfo file(path_);
    const QString folder = file.absolutePath();
    if (!watcher_->directories().contains(folder) && QFileInfo(folder).isDir()) {
        watcher_->addPath(folder);
    }
    if (!watcher_->files().contains(path_) && file.isFile()) {
        watcher_->addPath(path_);
    }
}

void UserDefaults::emitChanged(const QStringList& keys) {
    for (const QString& key : keys) {
        emit changed(key);
    }
}

}  // namespace orvik
