#pragma once

#include <QPointer>
#include <QWidget>

#include "settings/InkLabel.h"

namespace orvik {

class PetStore;
class SymbolButton;
class VoiceRecorder;

// The cloning rows of the voice page: record a sample of the user's voice (or pick an audio file) and clone
// the pet's voice from it. The rows own the page's recorder, so a recording lasts as long as the page. While
// a clone runs, nothing here can start another. Main thread only.
class VoiceCloneRows : public QWidget {
    Q_OBJECT
public:
    explicit VoiceCloneRows(PetStore& store, QWidget* parent = nullptr);
    // A recording still waiting goes with the page: the user's voice is not left in the temporary folder.
    ~VoiceCloneRows() override;

    VoiceRecorder& recorder() const { return *recorder_; }
    // The colour of the hint under the buttons for the recorder's state.
    Ink recorderHintColor() const;
    // The clone label of a recording of that many seconds.
    static QString recordingLabel(int seconds);

private:
    void record();
    void cloneRecording();
    // The file button: a picked audio file is cloned under "上传克隆"; a cancelled pick does nothing.
    void pickCloneAudio();
    void refresh();

    QPointer<PetStore> store_;
    VoiceRecorder* recorder_ = nullptr;
    SymbolButton* recordButton_ = nullptr;
    SymbolButton* fileButton_ = nullptr;
    SymbolButton* cloneButton_ = nullptr;
    InkLabel* hint_ = nullptr;
};

}  // namespace orvik
