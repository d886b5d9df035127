#include "platform/speech/qt/QtSystemVoice.h"

#include <QTextToSpeech>
#include <algorithm>
#include <cmath>
#include <utility>

namespace orvik {

QtSystemVoice::QtSystemVoice(QString engineName) : engineName_(std::move(engineName)) {}
QtSystemVoice::~QtSystemVoice() = default;

QTextToSpeech* QtSystemVoice::engine() {
    if (!engine_) {
        engine_ = engineName_.isEmpty() ? std::make_unique<QTextToSpeech>()
                                        : std::make_unique<QTextToSpeech>(engineName_);
        engineLocale_ = engine_->locale();
        QTextToSpeech* tts = engine_.get();
        // Engines differ in which of the two they send when a line breaks off; the line fails once either
        // way.
        QObject::connect(tts, &QTextToSpeech::stateChanged, tts,
                         [this](QTextToSpeech::State state) { followLine(state); });
        QObject::connect(tts, &QTextToSpeech::errorOccurred, tts, [this] { lineFailed(); });
    }
    return engine_.get();
}

void QtSystemVoice::followLine(int state) {
    if (state == QTextToSpeech::Error) {
        lineFailed();
    } else if (state == QTextToSpeech::Speaking) {
        lineStarted_ = bool(failed_);
    } else if (state == QTextToSpeech::Ready && lineStarted_) {
        // Spoken to its end. A Ready before the line started is the end of the line that was stopped for it.
        failed_ = nullptr;
        lineStarted_ = false;
    }
}

void QtSystemVoice::lineFailed() {
    lineStarted_ = false;
    if (auto failed = std::exchange(failed_, nullptr)) {
        failed(engine_->errorString());
    }
}

const QList<QtSystemVoice::Installed>& QtSystemVoice::installed() {
    if (installed_) {
        return *installed_;
    }
    QTextToSpeech* tts = engine();
    QList<Installed> out;
    if (tts->state() != QTextToSpeech::Error) {
        // Walking the locales switches the engine's; it is put back afterwards.
        const QLocale original = tts->locale();
        for (const QLocale& locale : tts->availableLocales()) {
            tts->setLocale(locale);
            for (const QVoice& voice : tts->availableVoices()) {
                out.append(Installed{voice.locale() == QLocale::c() ? locale : voice.locale(), voice});
            }
        }
        tts->setLocale(original);
    }
    installed_ = std::move(out);
    return *installed_;
}

QList<SystemVoiceInfo> QtSystemVoice::voices() {
    QList<SystemVoiceInfo> out;
    for (const Installed& entry : installed()) {
        out.append(SystemVoiceInfo{entry.voice.name(), entry.voice.name(), entry.locale.bcp47Name()});
    }
    return out;
}

void QtSystemVoice::speak(const QString& text, const QString& voiceId, double rate, double pitch,
                          Failed failed) {
    QTextToSpeech* tts = engine();
    failed_ = nullptr;
    lineStarted_ = false;
    if (tts->state() == QTextToSpeech::Error) {
        if (failed) {
            failed(tts->errorString());
        }
        return;
    }
    const QList<Installed>& all = installed();
    const auto named = std::find_if(all.begin(), all.end(), [&](const Installed& entry) {
        return !voiceId.isEmpty() && entry.voice.name() == voiceId;
    });
    if (named != all.end()) {
        tts->setLocale(named->locale);
        tts->setVoice(named->voice);
    } else {
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        tts->setLocale(tts->availableLocales().contains(chinese) ? chinese : engineLocale_);
    }
    tts->setRate(qtRate(rate));
    tts->setPitch(qtPitch(pitch));
    failed_ = std::move(failed);
    tts->say(text);
}

void QtSystemVoice::stop() {
    failed_ = nullptr;
    lineStarted_ = false;
    // Nothing can be speaking before the engine exists; making one only to stop it would reach the daemon.
    if (engine_) {
        engine_->stop(QTextToSpeech::BoundaryHint::Immediate);
    }
}

double QtSystemVoice::qtRate(double rate) {
    return std::isfinite(rate) ? std::clamp((rate - 0.5) * 2, -1.0, 1.0) : 0;
}

double QtSystemVoice::qtPitch(double pitch) {
    if (!std::isfinite(pitch)) {
        return 0;
    }
    const double octaves = std::log2(pitch);  // NaN below zero, minus infinity at zero
    return std::isnan(octaves) ? 0 : std::clamp(octaves, -1.0, 1.0);
}

}  // namespace orvik
