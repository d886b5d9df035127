#include "voice/VoiceCloneCheck.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>

#include "core/DashScopeSettings.h"
#include "platform/Files.h"
#include "platform/ffmpeg/AudioProbe.h"
#include "voice/CosyVoice.h"

namespace orvik::VoiceCloneCheck {

QCoro::Task<bool> run(HttpClient& http, QString samplePath, QString outputPath,
                      std::function<void(const QString&)> log) {
    // On the keychain's thread: a locked keyring may hold the look-up until its unlock prompt is answered.
    QFuture<std::optional<QString>> lookingUp = DashScopeSettings::dashscopeKeyInBackground();
    const std::optional<QString> key = co_await std::move(lookingUp);
    const auto sample = key ? readRegularFile(samplePath, CosyVoice::kMaxSampleBytes) : std::nullopt;
    if (!key || !sample) {
        log(QStringLiteral("无 key/参考音频"));
        co_return false;
    }
    log(QStringLiteral("enroll 中… 参考音频 ") + QString::number(sample->size()) + QStringLiteral(" bytes"));
    const auto voiceId = co_await CosyVoice::enroll(http, *sample, QFileInfo(samplePath).suffix(), *key);
    if (!voiceId) {
        log(QStringLiteral("enroll 失败"));
        co_return false;
    }
    log(QStringLiteral("voice_id=") + *voiceId);
    const auto audio = co_await CosyVoice::synth(
        QStringLiteral("嗨,我现在用克隆出来的音色跟你说话啦,是不是很像?"), *voiceId, *key);
    if (!audio) {
        log(QStringLiteral("synth 失败"));
        co_return false;
    }
    const QString size = QString::number(audio->bytes.size()) + QStringLiteral(" bytes");
    // Bytes that are no audio, or a clip the deadline cut short, would pass for the cloned voice.
    if (!audio->complete) {
        log(QStringLiteral("synth 失败：音频不完整（超时截断，") + size + QStringLiteral("）"));
        co_return false;
    }
    if (!AudioProbe::decodes(audio->bytes)) {
        log(QStringLiteral("synth 失败：音频无法解码（") + size + QStringLiteral("）"));
        co_return false;
    }
    QFile out(outputPath);
    // Unbuffered: a short write (a full disk) must show here.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
        out.write(audio->bytes) != audio->bytes.size()) {
        log(QStringLiteral("写入失败 → ") + outputPath);
        co_return false;
    }
    log(QStringLiteral("合成 ") + size + QStringLiteral(" → ") + outputPath);
    co_return true;
}

}  // namespace orvik::VoiceCloneCheck
