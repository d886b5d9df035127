#include "voice/VoiceCloneCheck.h"

#include <QFile>
#include <QFileInfo>

#include "core/DashScopeSettings.h"
#include "platform/Files.h"
#include "voice/CosyVoice.h"

namespace orvik::VoiceCloneCheck {

namespace {

QString line(const QString& text) {
    return QStringLiteral("[CLONE] ") + text + QLatin1Char('\n');
}

}  // namespace

QCoro::Task<> run(QString samplePath, QString outputPath, std::function<void(const QString&)> write) {
    const auto key = DashScopeSettings::dashscopeKey();
    const auto sample = key ? readRegularFile(samplePath, CosyVoice::kMaxSampleBytes) : std::nullopt;
    if (!key || !sample) {
        write(line(QStringLiteral("无 key/参考音频")));
        co_return;
    }
    write(line(QStringLiteral("enroll 中… 参考音频 ") + QString::number(sample->size()) +
               QStringLiteral(" bytes")));
    const auto voiceId = co_await CosyVoice::enroll(*sample, QFileInfo(samplePath).suffix(), *key);
    if (!voiceId) {
        write(line(QStringLiteral("enroll 失败")));
        co_return;
    }
    write(line(QStringLiteral("voice_id=") + *voiceId));
    const auto audio = co_await CosyVoice::synth(
        QStringLiteral("嗨,我现在用克隆出来的音色跟你说话啦,是不是很像?"), *voiceId, *key);
    if (!audio) {
        write(line(QStringLiteral("synth 失败")));
        co_return;
    }
    QFile out(outputPath);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        (void)out.write(audio->bytes);
    }
    write(line(QStringLiteral("合成 ") + QString::number(audio->bytes.size()) + QStringLiteral(" bytes → ") +
               outputPath));
}

}  // namespace orvik::VoiceCloneCheck
