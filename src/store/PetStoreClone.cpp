// The store's side of voice cloning: the sample read within the call; the key looked up, the enrolment run in
// the background, then the new voice saved and previewed.

#include <QCoroFuture>
#include <QFileInfo>

#include "core/CancelToken.h"
#include "core/DashScopeSettings.h"
#include "platform/Blanks.h"
#include "platform/Files.h"
#include "platform/HttpClients.h"
#include "store/PetStore.h"
#include "voice/CosyVoice.h"
#include "voice/VoiceProfileStore.h"

namespace orvik {

namespace {

const QString kDefaultCloneLabel = QStringLiteral("我的克隆音色");

}  // namespace

void PetStore::cloneVoice(const QString& from, const QString& label) {
    companion_.setCloning(true);
    // Only a regular file of bounded size: the sample is held whole and sent inline. Read within the call, so
    // the caller may delete the file as soon as it returns.
    std::optional<QByteArray> sample = readRegularFile(from, CosyVoice::kMaxSampleBytes);
    enrollClone(std::move(sample), QFileInfo(from).suffix(), label, companion_.persona().id);
}

QCoro::Task<> PetStore::enrollClone(std::optional<QByteArray> sample, QString extension, QString label,
                                    QString personaId) {
    const ResumeCheck check(this);
    // On the keychain's thread: a locked keyring may hold the look-up until its unlock prompt is answered.
    QFuture<std::optional<QString>> lookingUp = DashScopeSettings::dashscopeKeyInBackground();
    const std::optional<QString> key = co_await std::move(lookingUp);
    if (check.stopped()) {
        co_return;
    }
    // A missing key is told before an unreadable sample, as when both were looked at within the call.
    if (!key || !sample) {
        companion_.setVoiceHealth(VoiceHealth::cloneFailed(
            !key ? QStringLiteral("暂时无法克隆音色。请确认已登录并开通功能，或稍后再试。")
                 : QStringLiteral("读不了参考音频文件")));
        companion_.setCloning(false);
        co_return;
    }
    const auto voiceId = co_await CosyVoice::enroll(http_.general, std::move(*sample), extension, *key);
    if (check.stopped()) {
        co_return;
    }
    if (!voiceId) {
        companion_.setVoiceHealth(
            VoiceHealth::cloneFailed(QStringLiteral("音色注册失败（参考音频太短/格式不支持/网络问题）")));
        companion_.setCloning(false);
        co_return;
    }
    const QString shownLabel = Blanks::isAllBlank(label) ? kDefaultCloneLabel : label;
    const auto withClone = [&](VoiceProfile profile) {
        profile.clonedVoiceId = *voiceId;
        profile.clonedLabel = shownLabel;
        profile.provider = VoiceProvider::cosyClone;
        return profile;
    };
    if (companion_.persona().id == personaId) {
        companion_.setVoiceProfile(withClone(companion_.voiceProfile()));
        saveVoiceProfile();
        previewVoice();
    } else {
        // The user moved on to another pet meanwhile: the clone still belongs to the one it was made for,
        // and the working copy, which is the other pet's, stays as it is.
        (void)VoiceProfileStore::save(withClone(VoiceProfileStore::load(personaId)), personaId);
    }
    companion_.setCloning(false);
}

}  // namespace orvik
