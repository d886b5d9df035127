#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "core/VoiceHealth.h"
#include "platform/SystemVoice.h"
#include "voice/DoubaoSpeech.h"
#include "voice/VoiceProfile.h"

namespace orvik {

class HttpClient;

// The one place where text becomes sound: every line the pet says, chat replies and the voice preview. The
// profile's provider chooses the voice (the system voice, Qwen TTS, Doubao speech or the pet's cloned
// CosyVoice voice); clips that decode are cached on disk and counted per day; a cloud voice that cannot be
// used gives way to the system voice. Only one line sounds at a time and the newest line wins: work for an
// older line that finishes late is dropped. The application object owns the one in use; it speaks through
// the shared SystemVoice and AudioOut. Main thread only.
class Speaker : public QObject {
    Q_OBJECT
public:
    using StatusCallback = std::function<void(const VoiceHealth&)>;

    // Cloud lines go out on `http`, which must outlive the speaker and its requests.
    explicit Speaker(HttpClient& http, QObject* parent = nullptr);

    // Speaks the line without its stage directions and returns at once. `onStatus` is called on the main
    // thread, at most three times per line: systemSpeaking; cacheHit; missingCredential; or synthesizing
    // followed by aiUnavailable, or by ready once the sound output has started the clip. A clip that the
    // output cannot start, or that breaks off with an error, adds playFailed (after cacheHit, synthesizing or
    // ready), with no fallback. Whenever the system voice speaks and cannot (no engine, an engine in its
    // error state, a line that breaks off), playFailed of the system voice follows, saying whether the speech
    // service or the output failed it; fallbackFailed in its place when the system voice stood in for a cloud
    // line (after missingCredential or aiUnavailable), so that both stay in view. A cloud line's keys are
    // looked up on the keychain's thread first, so its missingCredential or synthesizing comes a moment
    // later, and not at all when a newer line came meanwhile. A line that is nothing but stage directions is
    // not spoken and stops nothing.
    void speak(const QString& text, const VoiceProfile& profile, StatusCallback onStatus = {});
    // Ends the current line's sound (system voice and clip) at once and drops any work still pending for it.
    void stop();

    // The generation counter: stop() moves it on, and each cloud line takes the next value as its own.
    qint64 genToken() const { return genToken_; }
    // Cloud requests still running. A request is never cancelled, so superseded lines count here until
    // their answer comes and is dropped.
    int pendingSyntheses() const { return pending_; }

    // The line without asides: every full-width parenthesised part "（…）", then every ASCII one "(…)", each
    // up to the first closing parenthesis of its kind (they do not nest), then trimmed. An unclosed
    // parenthesis stays with everything after it.
    static QString stripStageDirections(const QString& text);
    // The voice part of the cache key: what makes the provider's clip of one text differ.
    static QString cacheVoiceKey(const VoiceProfile& profile);
    // The system voice for Chinese lines: the first installed voice whose language starts with "zh"; none
    // when there is none, so the platform's zh-CN default speaks.
    static std::optional<SystemVoiceInfo> defaultChineseVoice();

    // The keys of one cloud line, looked up off the main thread when the line starts.
    struct Keys {
        std::optional<QString> dashscope;
        DoubaoSpeech::Credentials doubao;
    };

private:
    struct Line {
        QString text;
        VoiceProfile profile;
        QString cacheKey;
        qint64 token = 0;
        StatusCallback onStatus;
        Keys keys;
    };

    // The synthesis of a line and what follows it, back on the main thread; the speaker may be gone by then.
    static QCoro::Task<> synthesize(QPointer<Speaker> self, Line line);
    // Speaks with the system voice; playFailed for the system voice when it cannot, or breaks off, with where
    // the line was lost; fallbackFailed instead when it stood in for a cloud line (`fallbackOf`, that line's
    // missingCredential or aiUnavailable).
    void speakSystem(const QString& text, const VoiceProfile& profile, const StatusCallback& onStatus,
                     const std::optional<VoiceHealth>& fallbackOf = std::nullopt);
    // Plays the clip of a line by `provider`: ready once it sounds (when `reportStart`), playFailed when it
    // cannot start or breaks off.
    void playPCM(const QByteArray& audio, VoiceProvider provider, const StatusCallback& onStatus,
                 bool reportStart);
    bool isCurrent(qint64 token) const { return genToken_ == token; }

    HttpClient* http_;
    qint64 genToken_ = 0;
    int pending_ = 0;
};

}  // namespace orvik
