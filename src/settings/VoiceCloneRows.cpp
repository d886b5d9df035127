/*
 * Takes a voice sample from the recorder or from a picked file and passes its path to the store's
 * cloneVoice(). The click handlers drive the recorder and the store and leave the widgets alone.
 * The signals stateChanged and cloningChanged lead to refresh(), which sets texts, colours and
 * enabled states from the current state. A recording passes from record() to the done state, which
 * reveals the clone button, and then through cloneRecording().
 */
#include "settings/VoiceCloneRows.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "settings/SymbolButton.h"
#include "store/PetStore.h"
#include "ui/OrvikFilePicker.h"
#include "voice/VoiceRecorder.h"

namespace orvik {

using Kind = VoiceRecorder::State::Kind;

VoiceCloneRows::VoiceCloneRows(PetStore& store, QWidget* parent)
    : QWidget(parent), store_(&store), recorder_(new VoiceRecorder(this)) {
    setObjectName(QStringLiteral("cloneRows"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // Made without text or symbol, which refresh() supplies for the state at hand.
    recordButton_ = new SymbolButton({}, {});
    recordButton_->setObjectName(QStringLiteral("recordButton"));
    recordButton_->setWide(true);
    fileButton_ = new SymbolButton(QStringLiteral("传文件"), QStringLiteral("folder"));
    fileButton_->setObjectName(QStringLiteral("fileButton"));
    buttons->addWidget(recordButton_, 1);
    buttons->addWidget(fileButton_);
    stack->addLayout(buttons);

    cloneButton_ = new SymbolButton({}, QStringLiteral("waveform.badge.mic"));
    cloneButton_->setObjectName(QStringLiteral("cloneButton"));
    cloneButton_->setWide(true);
    cloneButton_->setTint(Ink::theme());
    stack->addWidget(cloneButton_);

    hint_ = new InkLabel({}, 10, Ink::foam(0.6));
    hint_->setObjectName(QStringLiteral("recorderHint"));
    hint_->setWrapping();
    stack->addWidget(hint_);

    connect(recordButton_, &QPushButton::clicked, this, &VoiceCloneRows::record);
    connect(fileButton_, &QPushButton::clicked, this, &VoiceCloneRows::pickCloneAudio);
    connect(cloneButton_, &QPushButton::clicked, this, &VoiceCloneRows::cloneRecording);
    connect(recorder_, &VoiceRecorder::stateChanged, this, &VoiceCloneRows::refresh);
    connect(&store.companion(), &CompanionState::cloningChanged, this, &VoiceCloneRows::refresh);
    // Has to come last, as refresh() uses all three buttons and the hint.
    refresh();
}

VoiceCloneRows::~VoiceCloneRows() {
    // Cut first, so a state change caused by discard() cannot run refresh() while the rows are
    // being torn down.
    disconnect(recorder_, nullptr, this, nullptr);
    recorder_->discard();
}

QString VoiceCloneRows::recordingLabel(int seconds) {
    return QStringLiteral("我的声音（录 ") + QString::number(seconds) + QStringLiteral("s）");
}

Ink VoiceCloneRows::recorderHintColor() const {
    switch (recorder_->state().kind) {
        case Kind::idle:
        case Kind::recording:
            return Ink::foam(0.6);
        case Kind::done:
            return Ink::theme();
        case Kind::tooShort:
        case Kind::failed:
        case Kind::denied:
            return Ink::red();
    }
    return Ink::foam(0.6);
}

// One button starts and stops. In any state but recording, a click drops the previous take, so
// clicking again after a finished recording loses that sample and begins a new one.
void VoiceCloneRows::record() {
    if (recorder_->state().kind == Kind::recording) {
        recorder_->stop();
        return;
    }
    recorder_->discard();
    recorder_->start();
}

void VoiceCloneRows::cloneRecording() {
    // A copy, so the path and the seconds stay valid whatever the calls below do to the recorder's
    // own state.
    const VoiceRecorder::State state = recorder_->state();
    if (store_ == nullptr || state.kind != Kind::done) {
        return;
    }
    // The store reads the whole sample within the call, so the recording can go at once.
    store_->cloneVoice(state.path, recordingLabel(state.seconds));
    recorder_->discard();
}

void VoiceCloneRows::pickCloneAudio() {
    // The callback holds its own guarded pointer to the store and not the page, so a file picked
    // after the page has closed can still be cloned, and a store that has gone is skipped.
    OrvikFilePicker::pickAudio([store = store_](std::optional<QString> path) {
        if (path && store != nullptr) {
            store->cloneVoice(*path, QStringLiteral("上传克隆"));
        }
    });
}

void VoiceCloneRows::refresh() {
    const bool cloning = store_ != nullptr && store_->companion().cloning();
    const VoiceRecorder::State& state = recorder_->state();
    const bool recording = state.kind == Kind::recording;
    if (recording) {
        recordButton_->setText(QStringLiteral("停止录音（") + QString::number(state.seconds) +
                               QStringLiteral("s）"));
        recordButton_->setSymbol(QStringLiteral("stop.circle.fill"));
        recordButton_->setTint(Ink::red());
    } else {
        recordButton_->setText(QStringLiteral("录我的声音"));
        recordButton_->setSymbol(QStringLiteral("mic.circle.fill"));
        recordButton_->setTint(Ink::theme());
    }
    recordButton_->setEnabled(!cloning);
    // Recording locks the file button but not the record button, which is then the only way to
    // stop.
    fileButton_->setEnabled(!cloning && !recording);
    // Shown only while a finished recording waits, so the running text below is seen only when a
    // clone runs beside such a recording.
    cloneButton_->setVisible(state.kind == Kind::done);
    cloneButton_->setText(cloning ? QStringLiteral("克隆中…") : QStringLiteral("用这段录音克隆"));
    cloneButton_->setEnabled(!cloning);
    hint_->setText(VoiceRecorder::hint(state));
    hint_->setInk(recorderHintColor());
}

}  // namespace orvik
