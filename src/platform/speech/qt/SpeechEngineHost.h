#pragma once

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTextToSpeech>
#include <QVoice>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/SystemVoice.h"

namespace orvik {

// The QtTextToSpeech engine and what it speaks, on the speech thread: every call into the engine may wait on
// the speech daemon (the speech-dispatcher engine connects, and may start the daemon, when it is made and
// again at each call while it has no connection). An engine that fails is dropped, and none is made again
// until `retryPause` has passed: meanwhile each line fails at once with the failure that dropped it. Lines
// are numbered by the front; one that a newer line superseded while it waited here is not spoken.
class SpeechEngineHost final : public QObject {
    Q_OBJECT
public:
    SpeechEngineHost(QString engineName, std::chrono::milliseconds retryPause);
    ~SpeechEngineHost() override;

    // The front's newest line: a line that waits here with an older number is dropped unspoken.
    std::atomic<quint64> newest{0};

    // On the speech thread. `voiceId` names an installed voice; empty or unknown: the first Chinese voice,
    // else the engine's default. `rate` and `pitch` are on Qt's scales (QtSystemVoice::qtRate, qtPitch).
    void say(quint64 line, const QString& text, const QString& voiceId, double rate, double pitch);
    // Ends what is spoken; nothing when nothing was said since the last stop.
    void stop();
    // Lists the installed voices (listed), making the engine when there is none.
    void list();

signals:
    void lineFailed(quint64 line, orvik::SpeechFault fault, const QString& why);
    void listed(const QList<orvik::SystemVoiceInfo>& voices);

private:
    struct Installed {
        QLocale locale;
        QVoice voice;
    };
    struct Breakdown {
        std::chrono::steady_clock::time_point at;
        SpeechFault fault;
        QString why;
    };

    QTextToSpeech* engine();
    bool usable();
    void dropBroken();
    void followState(QTextToSpeech::State state);
    // The current line ends here for the host; what the engine still reports of it is told apart.
    void retire();
    void failLine(SpeechFault fault, const QString& why);
    void listInstalled();
    const Installed* chosen(const QString& voiceId) const;

    QString engineName_;
    std::chrono::milliseconds retryPause_;
    std::unique_ptr<QTextToSpeech> engine_;
    std::optional<Breakdown> broken_;  // why the last engine was dropped, and when
    QList<Installed> installed_;       // the engine's voices, walked once per engine
    QLocale engineLocale_;             // the engine's own locale, for lines without a Chinese voice
    // The speech-dispatcher engine reports from the daemon's thread, so a line's start and end may come after
    // the next line was given; the reports name no line, and a state the engine is in is not reported again,
    // so Speaking and Ready come in turn. A line that ended before it was heard to start may start yet, or
    // never: the next Speaking is taken as its start, so that its end never ends the current line (whose
    // failure would then be lost). When it never started, the current line's end is missed instead, and an
    // error after it still counts as its failure.
    quint64 current_ = 0;       // the line being spoken, until it ends or fails; 0: none
    bool lineStarted_ = false;  // the engine has reported speaking it
    int unheardStarts_ = 0;     // lines that ended before they were heard to start
    bool saidSinceStop_ = false;
};

}  // namespace orvik
