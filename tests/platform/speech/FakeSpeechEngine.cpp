// A static plugin (tests/CMakeLists.txt builds this file alone with QT_STATICPLUGIN): its factory is
// registered below and found by QTextToSpeech like an installed one.

#include "FakeSpeechEngine.h"

#include <QCoreApplication>
#include <QTextToSpeechPlugin>
#include <QThread>
#include <QtPlugin>
#include <atomic>
#include <utility>

namespace orvik::test {

namespace {

std::atomic<FakeSpeechEngine*> latestEngine = nullptr;
std::atomic<bool> startBroken = false;
std::atomic<bool> holdStates = false;
std::atomic<int> connectionCount = 0;
std::atomic<int> mainThreadConnections = 0;

}  // namespace

// The hold flag is copied here, so a later setHoldStates() leaves this engine as it is. The error
// state is set without a signal, since nobody can be connected yet.
FakeSpeechEngine::FakeSpeechEngine(QObject* parent) : QTextToSpeechEngine(parent), hold_(holdStates) {
    latestEngine = this;
    connect();
    if (startBroken) {
        state_ = QTextToSpeech::Error;
        reason_ = QTextToSpeech::ErrorReason::Initialization;
        error_ = QStringLiteral("Connection to the fake daemon failed");
    }
}

FakeSpeechEngine::~FakeSpeechEngine() {
    // Cleared only if this engine is still the latest: with A made, then B, destroying A leaves B
    // in place. The exchange overwrites its first argument on failure, hence the local copy.
    FakeSpeechEngine* self = this;
    latestEngine.compare_exchange_strong(self, nullptr);
}

FakeSpeechEngine* FakeSpeechEngine::latest() {
    return latestEngine;
}

void FakeSpeechEngine::setStartBroken(bool broken) {
    startBroken = broken;
}

int FakeSpeechEngine::connections() {
    return connectionCount;
}

int FakeSpeechEngine::connectionsOnMainThread() {
    return mainThreadConnections;
}

void FakeSpeechEngine::setHoldStates(bool hold) {
    holdStates = hold;
}

void FakeSpeechEngine::connect() {
    ++connectionCount;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        ++mainThreadConnections;
    }
}

bool FakeSpeechEngine::reach() {
    // An engine that broke off through fail() has the reason Playback and still counts as
    // reachable.
    if (state_ == QTextToSpeech::Error && reason_ == QTextToSpeech::ErrorReason::Initialization) {
        connect();
        return false;
    }
    return true;
}

void FakeSpeechEngine::say(const QString& text) {
    if (!reach()) {
        return;
    }
    // As the speech-dispatcher engine: what it still speaks, as far as it has heard, is cancelled first.
    if (state_ != QTextToSpeech::Ready) {
        // With reports held, a second say() still finds Ready here and cancels nothing. After a
        // heard Speaking, listeners get Ready and then Speaking.
        stop(QTextToSpeech::BoundaryHint::Default);
    }
    said << text;
    report(QTextToSpeech::Speaking);
}

void FakeSpeechEngine::stop(QTextToSpeech::BoundaryHint) {
    if (reach()) {
        report(QTextToSpeech::Ready);
    }
}

void FakeSpeechEngine::release() {
    // The list is emptied before the first signal, so a slot that calls say() or stop() adds to a
    // fresh list, kept for the next release().
    for (const QTextToSpeech::State state : std::exchange(held_, {})) {
        enter(state);
    }
}

void FakeSpeechEngine::finish() {
    enter(QTextToSpeech::Ready);
}

void FakeSpeechEngine::fail(const QString& why) {
    // Stored before the signals, so that a slot asking for the reason or text gets the new ones.
    reason_ = QTextToSpeech::ErrorReason::Playback;
    error_ = why;
    emit errorOccurred(reason_, why);
    enter(QTextToSpeech::Error);
}

void FakeSpeechEngine::report(QTextToSpeech::State state) {
    if (hold_) {
        held_.append(state);
    } else {
        // Queued so that the caller returns first; with the engine as context, Qt drops the call
        // if the engine is destroyed before.
        QMetaObject::invokeMethod(
            this, [this, state] { enter(state); }, Qt::QueuedConnection);
    }
}

void FakeSpeechEngine::enter(QTextToSpeech::State state) {
    if (state_ != state) {
        state_ = state;
        emit stateChanged(state);
    }
}

}  // namespace orvik::test

class FakeSpeechPlugin : public QObject, public QTextToSpeechPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.speech.tts.plugin/6.0" FILE "fake-speech-engine.json")
    Q_INTERFACES(QTextToSpeechPlugin)

public:
    QTextToSpeechEngine* createTextToSpeechEngine(const QVariantMap&, QObject* parent,
                                                  QString*) const override {
        return new orvik::test::FakeSpeechEngine(parent);
    }
};

#include "FakeSpeechEngine.moc"

// A static plugin is not registered until it is imported, and the macro has to stand outside any
// namespace.
Q_IMPORT_PLUGIN(FakeSpeechPlugin)
