#include "platform/speech/qt/SpeechEngineHost.h"

#include <QTextToSpeech>
#include <algorithm>
#include <utility>

namespace orvik {

namespace {

SpeechFault faultOf(QTextToSpeech::ErrorReason reason) {
    return reason == QTextToSpeech::ErrorReason::Playback ? SpeechFault::output : SpeechFault::service;
}

}  // namespace

SpeechEngineHost::SpeechEngineHost(QString engineName, std::chrono::milliseconds retryPause)
    : engineName_(std::move(engineName)), retryPause_(retryPause) {}

SpeechEngineHost::~SpeechEngineHost() = default;

QTextToSpeech* SpeechEngineHost::engine() {
    if (engine_) {
        return usable() ? engine_.get() : nullptr;
    }
    if (broken_ && std::chrono::steady_clock::now() - broken_->at < retryPause_) {
        return nullptr;
    }
    engine_ = engineName_.isEmpty() ? std::make_unique<QTextToSpeech>()
                                    : std::make_unique<QTextToSpeech>(engineName_);
    QTextToSpeech* tts = engine_.get();
    // Engines differ in which of the two they send when a line breaks off; the line fails once either way.
    connect(tts, &QTextToSpeech::stateChanged, this, &SpeechEngineHost::followState);
    connect(
        tts, &QTextToSpeech::errorOccurred, this,
        [this](QTextToSpeech::ErrorReason reason, const QString& why) { failLine(faultOf(reason), why); });
    if (!usable()) {
        return nullptr;
    }
    broken_.reset();
    engineLocale_ = tts->locale();
    listInstalled();
    return tts;
}

bool SpeechEngineHost::usable() {
    if (engine_->state() != QTextToSpeech::Error) {
        return true;
    }
    dropBroken();
    return false;
}

void SpeechEngineHost::dropBroken() {
    broken_ =
        Breakdown{std::chrono::steady_clock::now(), faultOf(engine_->errorReason()), engine_->errorString()};
    // A stop or a line given to an engine without a connection would try to connect again, each time.
    engine_.reset();
    installed_.clear();
    saidSinceStop_ = false;
    current_ = 0;
    lineStarted_ = false;
    unheardStarts_ = 0;
    emit listed({});
}

void SpeechEngineHost::say(quint64 line, const QString& text, const QString& voiceId, double rate,
                           double pitch) {
    if (line != newest) {
        return;  // superseded while it waited
    }
    QTextToSpeech* tts = engine();
    if (!tts) {
        emit lineFailed(line, broken_->fault, broken_->why);
        return;
    }
    if (const Installed* voice = chosen(voiceId)) {
        tts->setLocale(voice->locale);
        tts->setVoice(voice->voice);
    } else {
        tts->setLocale(engineLocale_);
    }
    tts->setRate(rate);
    tts->setPitch(pitch);
    retire();
    current_ = line;
    saidSinceStop_ = true;
    tts->say(text);
}

void SpeechEngineHost::stop() {
    retire();
    if (engine_ && saidSinceStop_ && engine_->state() != QTextToSpeech::Error) {
        engine_->stop(QTextToSpeech::BoundaryHint::Immediate);
    }
    saidSinceStop_ = false;
}

void SpeechEngineHost::list() {
    if (engine_) {
        listInstalled();
    } else if (!engine()) {
        emit listed({});
    }
}

void SpeechEngineHost::followState(QTextToSpeech::State state) {
    // The state each report carries, in order: the engine's state now may be reports ahead.
    switch (state) {
        case QTextToSpeech::Error:
            failLine(faultOf(engine_->errorReason()), engine_->errorString());
            break;
        case QTextToSpeech::Speaking:
            if (unheardStarts_ > 0) {
                --unheardStarts_;  // the start of a line that ended before it was heard to start
            } else {
                lineStarted_ = current_ != 0;
            }
            break;
        case QTextToSpeech::Ready:
            // Spoken to its end. A Ready before the line started is the end of a line that ended earlier.
            if (lineStarted_) {
                current_ = 0;
                lineStarted_ = false;
            }
            break;
        default:
            break;
    }
}

void SpeechEngineHost::retire() {
    if (current_ != 0 && !lineStarted_) {
        ++unheardStarts_;
    }
    current_ = 0;
    lineStarted_ = false;
}

void SpeechEngineHost::failLine(SpeechFault fault, const QString& why) {
    if (const quint64 line = current_) {
        retire();
        emit lineFailed(line, fault, why);
    }
}

void SpeechEngineHost::listInstalled() {
    QTextToSpeech* tts = engine_.get();
    if (installed_.isEmpty()) {
        // Qt lists voices per locale only; walking the locales switches the engine's, which is put back.
        const QLocale original = tts->locale();
        for (const QLocale& locale : tts->availableLocales()) {
            tts->setLocale(locale);
            for (const QVoice& voice : tts->availableVoices()) {
                installed_.append(Installed{voice.locale() == QLocale::c() ? locale : voice.locale(), voice});
            }
        }
        tts->setLocale(original);
    }
    QList<SystemVoiceInfo> out;
    for (const Installed& entry : std::as_const(installed_)) {
        out.append(SystemVoiceInfo{entry.voice.name(), entry.voice.name(), entry.locale.bcp47Name()});
    }
    emit listed(out);
}

const SpeechEngineHost::Installed* SpeechEngineHost::chosen(const QString& voiceId) const {
    const auto named = std::find_if(installed_.begin(), installed_.end(), [&](const Installed& entry) {
        return !voiceId.isEmpty() && entry.voice.name() == voiceId;
    });
    if (named != installed_.end()) {
        return &*named;
    }
    const auto chinese = std::find_if(installed_.begin(), installed_.end(), [](const Installed& entry) {
        return entry.locale.language() == QLocale::Chinese;
    });
    return chinese != installed_.end() ? &*chinese : nullptr;
}

}  // namespace orvik
