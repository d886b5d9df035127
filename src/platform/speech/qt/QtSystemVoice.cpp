#include "platform/speech/qt/QtSystemVoice.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/speech/qt/SpeechEngineHost.h"

namespace orvik {

namespace {

// How long the end of the program waits for the speech thread, which may be inside a call to a daemon that
// does not answer.
constexpr int kEndWaitMs = 2000;

}  // namespace

QtSystemVoice::QtSystemVoice(QString engineName, std::chrono::milliseconds retryPause)
    : thread_(new QThread), host_(new SpeechEngineHost(std::move(engineName), retryPause)) {
    thread_->setObjectName(QStringLiteral("speech"));
    host_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, host_, &QObject::deleteLater);
    QObject::connect(
        host_, &SpeechEngineHost::lineFailed, &inbox_,
        [this](quint64 line, SpeechFault fault, const QString& why) { lineFailed(line, fault, why); });
    QObject::connect(host_, &SpeechEngineHost::listed, &inbox_, [this](const QList<SystemVoiceInfo>& voices) {
        listing_ = false;
        voices_ = voices;
    });
    thread_->start();
}

QtSystemVoice::~QtSystemVoice() {
    QObject::disconnect(host_, nullptr, &inbox_, nullptr);
    thread_->quit();
    if (thread_->wait(QDeadlineTimer(kEndWaitMs))) {
        delete thread_;
    }
    // Otherwise the thread and its engine are left to the end of the process: a thread cannot be taken away
    // from the call it is in.
}

QList<SystemVoiceInfo> QtSystemVoice::voices() {
    if ((!voices_ || voices_->isEmpty()) && !listing_) {
        listing_ = true;
        QMetaObject::invokeMethod(
            host_, [host = host_] { host->list(); }, Qt::QueuedConnection);
    }
    return voices_.value_or(QList<SystemVoiceInfo>{});
}

void QtSystemVoice::speak(const QString& text, const QString& voiceId, double rate, double pitch,
                          Failed failed) {
    const quint64 line = ++line_;
    failed_ = std::move(failed);
    host_->newest = line;
    QMetaObject::invokeMethod(
        host_,
        [host = host_, line, text, voiceId, rate = qtRate(rate), pitch = qtPitch(pitch)] {
            host->say(line, text, voiceId, rate, pitch);
        },
        Qt::QueuedConnection);
}

void QtSystemVoice::stop() {
    host_->newest = ++line_;
    failed_ = nullptr;
    QMetaObject::invokeMethod(
        host_, [host = host_] { host->stop(); }, Qt::QueuedConnection);
}

void QtSystemVoice::lineFailed(quint64 line, SpeechFault fault, const QString& why) {
    if (line != line_) {
        return;
    }
    if (auto failed = std::exchange(failed_, nullptr)) {
        failed(fault, why);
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
