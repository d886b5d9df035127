#pragma once

#include <QTextToSpeechEngine>

namespace orvik::test {

// The QtTextToSpeech engine "orvik-fake", built into the speech tests as a static plugin: it speaks nothing.
// Like the speech-dispatcher engine, it connects to its daemon when it is made, and a broken one connects
// again at every call that needs the daemon; its state follows what the daemon reports, after the call that
// caused it has returned (a line starts and ends, a stop cancels), and a state it is in is not reported
// again. A line ends only when a test tells it to.
class FakeSpeechEngine final : public QTextToSpeechEngine {
public:
    static constexpr char kName[] = "orvik-fake";

    explicit FakeSpeechEngine(QObject* parent);
    ~FakeSpeechEngine() override;

    // The engine made last, while it lives; null otherwise.
    static FakeSpeechEngine* latest();
    // Engines made from now on start in the error state, as one whose daemon does not answer.
    static void setStartBroken(bool broken);
    // The connections to the daemon tried so far by all engines, and how many of them on the main thread.
    static int connections();
    static int connectionsOnMainThread();
    // The daemon of engines made from now on keeps its reports until release(): a slow daemon, whose reports
    // come after the next calls were made. Otherwise it reports on the next turn of the engine's thread.
    static void setHoldStates(bool hold);

    // On the engine's thread, as the daemon's reports that reach it now. The line being spoken ends normally.
    void finish();
    // The engine breaks off with `why`, as engines report it: errorOccurred, then the error state.
    void fail(const QString& why);
    // The daemon sends what it held back so far, in order.
    void release();

    QStringList said;

    QList<QLocale> availableLocales() const override { return {QLocale(QLocale::Chinese, QLocale::China)}; }
    QList<QVoice> availableVoices() const override {
        return {createVoice("Ting", QLocale(QLocale::Chinese, QLocale::China), QVoice::Female, QVoice::Adult,
                            {})};
    }
    void say(const QString& text) override;
    void stop(QTextToSpeech::BoundaryHint) override;
    void pause(QTextToSpeech::BoundaryHint) override {}
    void resume() override {}
    double rate() const override { return 0; }
    bool setRate(double) override { return reach(); }
    double pitch() const override { return 0; }
    bool setPitch(double) override { return reach(); }
    QLocale locale() const override { return QLocale(QLocale::Chinese, QLocale::China); }
    bool setLocale(const QLocale&) override { return reach(); }
    double volume() const override { return 1; }
    bool setVolume(double) override { return true; }
    QVoice voice() const override { return {}; }
    bool setVoice(const QVoice&) override { return reach(); }
    QTextToSpeech::State state() const override { return state_; }
    QTextToSpeech::ErrorReason errorReason() const override { return reason_; }
    QString errorString() const override { return error_; }

private:
    // What the daemon reports, held or sent.
    void report(QTextToSpeech::State state);
    // The engine hears the daemon's report.
    void enter(QTextToSpeech::State state);
    // Whether the daemon is there; a broken engine tries to connect again first.
    bool reach();
    static void connect();

    bool hold_ = false;
    QList<QTextToSpeech::State> held_;

    QTextToSpeech::State state_ = QTextToSpeech::Ready;
    QTextToSpeech::ErrorReason reason_ = QTextToSpeech::ErrorReason::NoError;
    QString error_;
};

}  // namespace orvik::test
