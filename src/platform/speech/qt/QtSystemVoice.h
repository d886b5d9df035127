#pragma once

#include <QList>
#include <QLocale>
#include <QVoice>
#include <memory>
#include <optional>

#include "platform/SystemVoice.h"

class QTextToSpeech;

namespace orvik {

// QtTextToSpeech with its default engine (speech-dispatcher on Linux). The engine is created on first use,
// because connecting to the speech daemon is not free (and may start one) and many runs never speak with the
// system voice. Qt 6.4 lists voices per locale only, so the installed voices are walked once and kept.
class QtSystemVoice final : public SystemVoice {
public:
    // `engineName` names a QtTextToSpeech engine; empty: the default one.
    explicit QtSystemVoice(QString engineName = {});
    ~QtSystemVoice() override;
    QList<SystemVoiceInfo> voices() override;
    void speak(const QString& text, const QString& voiceId, double rate, double pitch,
               Failed failed) override;
    void stop() override;

    // Qt's scales run from -1 to 1 with 0 normal. The rate is the profile's rate around its normal 0.5,
    // doubled; the pitch is the octave of the multiplier (2 is one octave up). Both are kept within -1...1,
    // and a value that is not a finite number reads as normal.
    static double qtRate(double rate);
    static double qtPitch(double pitch);

private:
    struct Installed {
        QLocale locale;
        QVoice voice;
    };

    QTextToSpeech* engine();
    const QList<Installed>& installed();
    void followLine(int state);
    void lineFailed();

    QString engineName_;
    std::unique_ptr<QTextToSpeech> engine_;
    QLocale engineLocale_;  // the engine's own locale, for lines without a Chinese voice
    std::optional<QList<Installed>> installed_;
    Failed failed_;             // the line being spoken, until it ends or fails
    bool lineStarted_ = false;  // the engine has reported speaking it
};

}  // namespace orvik
