/*
 * Lists the voices of Qt's text-to-speech engine, which the first listing creates and later ones
 * reuse; an engine in its error state gives an empty list.
 */
#include "platform/speech/QtSystemVoice.h"

#include <QLocale>
#include <QTextToSpeech>
#include <QVoice>

namespace orvik {

// Defined here because destroying the unique_ptr needs the complete QTextToSpeech, which the
// header only declares.
QtSystemVoice::QtSystemVoice() = default;
QtSystemVoice::~QtSystemVoice() = default;

QTextToSpeech* QtSystemVoice::engine() {
    if (!engine_) {
        engine_ = std::make_unique<QTextToSpeech>();
    }
    return engine_.get();
}

QList<SystemVoiceInfo> QtSystemVoice::voices() {
    QTextToSpeech* tts = engine();
    QList<SystemVoiceInfo> out;
    if (tts->state() == QTextToSpeech::Error) {
        return out;
    }
    // Qt 6.4 lists voices per locale only: walk every locale and put the engine's own locale back afterwards.
    const QLocale original = tts->locale();
    for (const QLocale& locale : tts->availableLocales()) {
        tts->setLocale(locale);
        for (const QVoice& voice : tts->availableVoices()) {
            // A voice reporting the C locale takes the locale being walked, so one found under
            // German is listed as German.
            const QLocale voiceLocale = voice.locale() == QLocale::c() ? locale : voice.locale();
            out.append(SystemVoiceInfo{voice.name(), voice.name(), voiceLocale.bcp47Name()});
        }
    }
    tts->setLocale(original);
    return out;
}

}  // namespace orvik
