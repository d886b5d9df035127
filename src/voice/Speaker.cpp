#include "voice/Speaker.h"

#include <QCoroFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include "core/DashScopeSettings.h"
#include "core/Diagnostics.h"
#include "core/DoubaoVoiceSettings.h"
#include "core/LaterTurn.h"
#include "platform/AudioOut.h"
#include "platform/Clock.h"
#include "platform/SecretBackend.h"
#include "platform/ffmpeg/AudioProbe.h"
#include "voice/CosyVoice.h"
#include "voice/DoubaoSpeech.h"
#include "voice/QwenSpeech.h"
#include "voice/VoiceAudioCache.h"
#include "voice/VoiceProfileStore.h"
#include "voice/VoiceUsageStore.h"

namespace orvik {

namespace {

void report(const Speaker::StatusCallback& onStatus, const VoiceHealth& health) {
    if (onStatus) {
        onStatus(health);
    }
}

// The keys a cloud line of `provider` needs, looked up where they live (the keychain among them).
Speaker::Keys keysFor(VoiceProvider provider) {
    Speaker::Keys keys;
    if (provider == VoiceProvider::doubao) {
        keys.doubao = DoubaoSpeech::credentials();
    } else {
        keys.dashscope = DashScopeSettings::dashscopeKey();
    }
    return keys;
}

bool lacksCredentials(const VoiceProfile& profile, const Speaker::Keys& keys) {
    switch (profile.provider) {
        case VoiceProvider::qwenTTS:
            return !keys.dashscope;
        case VoiceProvider::doubao:
            return !keys.doubao.any();
        case VoiceProvider::cosyClone:
            return !keys.dashscope || !profile.clonedVoiceId;
        case VoiceProvider::system:
            break;
    }
    return false;
}

}  // namespace

Speaker::Speaker(HttpClient& http, QObject* parent) : QObject(parent), http_(&http) {}

QString Speaker::stripStageDirections(const QString& text) {
    static const QRegularExpression fullWidth(QStringLiteral("（[^）]*）"));
    static const QRegularExpression ascii(QStringLiteral("\\([^)]*\\)"));
    QString out = text;
    out.remove(fullWidth);
    out.remove(ascii);
    return out.trimmed();
}

QString Speaker::cacheVoiceKey(const VoiceProfile& profile) {
    switch (profile.provider) {
        case VoiceProvider::system:
            return profile.voiceId.value_or(QStringLiteral("system-default"));
        case VoiceProvider::qwenTTS:
            return profile.aiVoice + QLatin1Char(':') + profile.styleInstruction;
        case VoiceProvider::doubao: {
            // The two settings only: the environment and the env file do not enter the key.
            const QString speaker =
                DoubaoVoiceSettings::speakerOverride().value_or(QString(DoubaoVoiceSettings::defaultSpeaker));
            const QString resource = DoubaoVoiceSettings::compatibleResourceID(
                DoubaoVoiceSettings::resourceIDOverride().value_or(
                    QString(DoubaoVoiceSettings::defaultResourceID)),
                speaker);
            return resource + QLatin1Char(':') + speaker;
        }
        case VoiceProvider::cosyClone:
            return profile.clonedVoiceId.value_or(profile.aiVoice);
    }
    return QString();
}

std::optional<SystemVoiceInfo> Speaker::defaultChineseVoice() {
    // Qt knows no voice quality, so the platform's order decides.
    const QList<SystemVoiceInfo> chinese = VoiceProfileStore::chineseVoices();
    if (chinese.isEmpty()) {
        return std::nullopt;
    }
    return chinese.front();
}

void Speaker::stop() {
    ++genToken_;
    SystemVoice::shared().stop();
    AudioOut::shared().stop();
}

void Speaker::speak(const QString& text, const VoiceProfile& profile, StatusCallback onStatus) {
    const QString s = stripStageDirections(text);
    if (s.isEmpty()) {
        return;
    }
    stop();
    if (profile.provider == VoiceProvider::system) {
        report(onStatus, VoiceHealth::systemSpeaking());
        speakSystem(s, profile, onStatus);
        return;
    }
    const qint64 token = ++genToken_;
    const VoiceProvider provider = profile.provider;

    // The cache comes first: a repeated line costs one file read, and needs no credentials.
    const QString cacheKey = VoiceAudioCache::key(provider, cacheVoiceKey(profile), s);
    if (const auto cached = VoiceAudioCache::read(cacheKey)) {
        report(onStatus, VoiceHealth::cacheHit(provider));
        playPCM(*cached, provider, onStatus, false);
        return;
    }

    ++pending_;
    synthesize(QPointer<Speaker>(this), Line{s, profile, cacheKey, token, std::move(onStatus), {}});
}

QCoro::Task<> Speaker::synthesize(QPointer<Speaker> self, Line line) {
    const VoiceProvider provider = line.profile.provider;
    // On the keychain's thread: a locked keyring may hold the read until the user answers its prompt.
    QFuture<Keys> lookingUp = QtConcurrent::run(&SecretBackend::callThread(), &keysFor, provider);
    line.keys = co_await std::move(lookingUp);
    // A look-up that was done before the await would go on within speak(): the line's status and its
    // fallback come on a later turn either way, after a newer line said in the same turn took over.
    co_await LaterTurn{};
    if (lacksCredentials(line.profile, line.keys)) {
        if (self) {
            --self->pending_;
        }
        if (!self || !self->isCurrent(line.token)) {
            co_return;
        }
        const VoiceHealth missing = VoiceHealth::missingCredential(provider);
        report(line.onStatus, missing);
        self->speakSystem(line.text, line.profile, line.onStatus, missing);
        co_return;
    }
    if (!self || !self->isCurrent(line.token)) {
        if (self) {
            --self->pending_;
        }
        co_return;  // superseded while the keys were looked up: nothing is asked of the service
    }
    report(line.onStatus, VoiceHealth::synthesizing(provider));

    // The clients outlive the speaker, which may go while the answer is on its way.
    HttpClient& http = *self->http_;
    Result<SpeechAudio> audio = Error{};
    // No second provider: a failed cloud line never tries another cloud voice.
    if (provider == VoiceProvider::doubao) {
        audio = co_await DoubaoSpeech::synth(http, line.text, line.keys.doubao);
    } else if (provider == VoiceProvider::cosyClone && line.profile.clonedVoiceId) {
        audio = co_await CosyVoice::synth(line.text, *line.profile.clonedVoiceId,
                                          line.keys.dashscope.value_or(QString()));
    } else {
        audio =
            co_await QwenSpeech::synth(http, line.text, line.profile.aiVoice, line.profile.styleInstruction,
                                       line.keys.dashscope.value_or(QString()));
    }

    if (self) {
        --self->pending_;
    }
    // Only audio that decodes is kept, counted or played: an error page fetched in place of a clip would
    // otherwise be cached and replayed, silently, every time the line comes back.
    if (!audio || !AudioProbe::decodes(audio->bytes)) {
        const VoiceHealth unavailable = VoiceHealth::aiUnavailable(provider);
        report(line.onStatus, unavailable);
        if (self && self->isCurrent(line.token)) {
            self->speakSystem(line.text, line.profile, line.onStatus, unavailable);
        }
        co_return;
    }
    if (!self || !self->isCurrent(line.token)) {
        co_return;  // superseded: no status, no count, no file, no sound
    }
    // A clip cut short by a deadline is heard once but never kept or counted, so it does not stand in for the
    // whole line for good.
    if (audio->complete) {
        VoiceUsageStore::record(provider, line.text, Clock::shared().now());
        VoiceAudioCache::write(audio->bytes, line.cacheKey);
    }
    self->playPCM(audio->bytes, provider, line.onStatus, true);
}

void Speaker::speakSystem(const QString& text, const VoiceProfile& profile, const StatusCallback& onStatus,
                          const std::optional<VoiceHealth>& fallbackOf) {
    SystemVoice& voice = SystemVoice::shared();
    const QList<SystemVoiceInfo> installed = voice.voices();
    // Voices not listed yet (an engine still starting): the profile's voice goes as it is, and the platform
    // speaks with its Chinese voice when that one is gone.
    QString voiceId = installed.isEmpty() ? profile.voiceId.value_or(QString()) : QString();
    if (profile.voiceId) {
        for (const SystemVoiceInfo& entry : installed) {
            if (entry.id == *profile.voiceId) {
                voiceId = entry.id;
                break;
            }
        }
    }
    if (voiceId.isEmpty()) {
        if (const auto chinese = defaultChineseVoice()) {
            voiceId = chinese->id;
        }
    }
    // A system voice that cannot speak would otherwise leave "playing" standing over silence.
    const QPointer<Speaker> self(this);
    const qint64 token = genToken_;
    voice.speak(text, voiceId, profile.rate, profile.pitch,
                [self, token, onStatus, fallbackOf](SpeechFault fault, const QString& why) {
                    if (!self || !self->isCurrent(token)) {
                        return;
                    }
                    Diagnostics::line("TTS", QStringLiteral("system voice failed: ") + why);
                    const VoiceHealth::Fault where = fault == SpeechFault::output
                                                         ? VoiceHealth::Fault::output
                                                         : VoiceHealth::Fault::speechService;
                    report(onStatus, fallbackOf ? VoiceHealth::fallbackFailed(*fallbackOf, where)
                                                : VoiceHealth::playFailed(VoiceProvider::system, where));
                });
}

void Speaker::playPCM(const QByteArray& audio, VoiceProvider provider, const StatusCallback& onStatus,
                      bool reportStart) {
    // The output reports nothing of a clip that a newer line stopped, so these speak for the current line.
    AudioOut::Report outcome;
    if (reportStart) {
        outcome.started = [onStatus, provider] { report(onStatus, VoiceHealth::ready(provider)); };
    }
    outcome.failed = [onStatus, provider](const QString& why) {
        Diagnostics::line("TTS", QStringLiteral("play failed: ") + why);
        report(onStatus, VoiceHealth::playFailed(provider));
    };
    AudioOut::shared().play(audio, std::move(outcome));
}

}  // namespace orvik
