/*
 * Keeps audio clips as files named by a digest, so a look-up needs nothing but the same provider,
 * voice and text. key() makes the name and path() places it in the cache folder. path() does not
 * check its argument, so write() and read() each refuse a key that is no safe path component
 * before they use it.
 */
#include "voice/VoiceAudioCache.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileDevice>

#include "platform/Files.h"
#include "platform/OrvikHome.h"
#include "platform/ffmpeg/AudioProbe.h"
#include "voice/SpeechAudio.h"

namespace orvik::VoiceAudioCache {

namespace {

QString folder() {
    return OrvikHome::path(QStringLiteral("cache/tts"));
}

}  // namespace

QString key(VoiceProvider provider, const QString& voice, const QString& text) {
    // The line breaks keep the parts apart: voice "ab" with text "c" and voice "a" with text "bc"
    // get different keys.
    const QString material = rawValue(provider) + QLatin1Char('\n') + voice + QLatin1Char('\n') + text;
    return QString::fromLatin1(
        QCryptographicHash::hash(material.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString path(const QString& key) {
    return folder() + QLatin1Char('/') + key + QStringLiteral(".audio");
}

void write(const QByteArray& audio, const QString& key) {
    if (audio.isEmpty() || !isSafePathComponent(key)) {
        return;
    }
    if (!ensurePrivateDir(OrvikHome::path(QStringLiteral("cache"))) || !ensurePrivateDir(folder())) {
        return;
    }
    (void)writeFileAtomic(path(key), audio, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

std::optional<QByteArray> read(const QString& key) {
    if (!isSafePathComponent(key)) {
        return std::nullopt;
    }
    const QString file = path(key);
    auto bytes = readRegularFile(file, kMaxSpeechAudioBytes);
    // A failed read removes nothing; only bytes that were read and found unusable cost the file.
    if (!bytes) {
        return std::nullopt;
    }
    if (bytes->isEmpty() || !AudioProbe::decodes(*bytes)) {
        QFile::remove(file);
        return std::nullopt;
    }
    return bytes;
}

}  // namespace orvik::VoiceAudioCache
