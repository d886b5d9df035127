#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/VoiceProvider.h"
#include "platform/SystemVoice.h"

class QToolButton;

namespace orvik {

class ToggleSwitch;

class ContinuousSlider;
class GrowingTextEdit;
class InkLabel;
class PetStore;
class SegmentedPicker;
class SpeechKeyFields;
class SymbolButton;
class VoiceCloneRows;
struct VoiceProfile;

// The voice page: speech on or off, and the current pet's voice: the speech service, its voice, a style
// instruction, rate and pitch of the system voice, cloning from a recording or a file, the user's own
// speech-service keys, a preview, and lines on the speech state and today's usage. The page edits the
// store's working copy of the voice and writes voice.json when a choice is made (a drag only at its end);
// only the switch and the key blocks write settings. Main thread only.
class VoiceSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit VoiceSettingsView(PetStore& store, QWidget* parent = nullptr);

    // The segments of the provider picker, in order.
    static const QList<VoiceProvider>& pickerProviders();
    // The installed Chinese system voices the system-voice menu offers; empty until the menu first shows.
    const QList<SystemVoiceInfo>& systemVoices() const { return systemVoices_; }

private:
    QWidget* providerRows();
    QWidget* instructionBlock();
    // A slider row over one number of the working copy: it follows the drag and is saved when the drag ends.
    QWidget* slider(const QString& label, double VoiceProfile::*value, double min, double max,
                    ContinuousSlider*& made);
    // Applies `change` to the working copy.
    void edit(const std::function<void(VoiceProfile&)>& change);
    // Writes the working copy to the pet's voice.json.
    void save();
    void pickProvider(int segment);
    void profileChanged();
    void fillQwenMenu();
    void fillSystemMenu();
    void preview();
    void refresh();
    void refreshHealth();

    QPointer<PetStore> store_;
    VoiceProvider shownProvider_;
    QList<SystemVoiceInfo> systemVoices_;

    ToggleSwitch* voiceOn_ = nullptr;
    QWidget* rows_ = nullptr;
    SegmentedPicker* picker_ = nullptr;
    GrowingTextEdit* instruction_ = nullptr;
    SpeechKeyFields* keys_ = nullptr;
    QToolButton* qwenMenu_ = nullptr;
    InkLabel* cloneStatus_ = nullptr;
    VoiceCloneRows* cloneRows_ = nullptr;
    QToolButton* systemMenu_ = nullptr;
    QWidget* rateRow_ = nullptr;
    QWidget* pitchRow_ = nullptr;
    ContinuousSlider* rate_ = nullptr;
    ContinuousSlider* pitch_ = nullptr;
    SymbolButton* previewButton_ = nullptr;
    InkLabel* health_ = nullptr;
    InkLabel* usage_ = nullptr;
};

}  // namespace orvik
