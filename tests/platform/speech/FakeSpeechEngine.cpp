// A static plugin (tests/CMakeLists.txt builds this file alone with QT_STATICPLUGIN): its factory is
// registered below and found by QTextToSpeech like an installed one.

#include "FakeSpeechEngine.h"

#include <QTextToSpeechPlugin>
#include <QtPlugin>

namespace orvik::test {

namespace {

FakeSpeechEngine* latestEngine = nullptr;
bool startBroken = false;

}  // namespace

FakeSpeechEngine::FakeSpeechEngine(QObject* parent) : QTextToSpeechEngine(parent) {
    latestEngine = this;
    if (startBroken) {
        state_ = QTextToSpeech::Error;
        reason_ = QTextToSpeech::ErrorReason::Initialization;
        error_ = QStringLiteral("Connection to the fake daemon failed");
    }
}

FakeSpeechEngine::~FakeSpeechEngine() {
    if (latestEngine == this) {
        latestEngine = nullptr;
    }
}

FakeSpeechEngine* FakeSpeechEngine::latest() {
    return latestEngine;
}

void FakeSpeechEngine::setStartBroken(bool broken) {
    startBroken = broken;
}

void FakeSpeechEngine::say(const QString& text) {
    said << text;
    enter(QTextToSpeech::Speaking);
}

void FakeSpeechEngine::stop(QTextToSpeech::BoundaryHint) {
    if (state_ == QTextToSpeech::Speaking) {
        enter(QTextToSpeech::Ready);
    }
}

void FakeSpeechEngine::finish() {
    enter(QTextToSpeech::Ready);
}

void FakeSpeechEngine::fail(const QString& why) {
    reason_ = QTextToSpeech::ErrorReason::Playback;
    error_ = why;
    emit errorOccurred(reason_, why);
    enter(QTextToSpeech::Error);
}

void FakeSpeechEngine::enter(QTextToSpeech::State state) {
    state_ = state;
    emit stateChanged(state);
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

Q_IMPORT_PLUGIN(FakeSpeechPlugin)
