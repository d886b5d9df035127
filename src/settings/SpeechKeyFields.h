#pragma once

#include <QString>
#include <QWidget>

#include "core/VoiceProvider.h"

class QLineEdit;

namespace orvik {

class FieldBox;
class InkLabel;
class SymbolButton;

// The voice page's blocks for the user's own speech-service keys: the DashScope key (Qwen speech and the
// cloned voice) and the Doubao speech key with its resource id and speaker. At most one block shows, chosen
// by the provider. A stored key is never read back: its field starts empty and the placeholder says whether
// a key is stored. A save stores the trimmed text (blank keeps the stored key), empties the field and shows
// "已保存" for one second; a clear deletes the item. Main thread only.
class SpeechKeyFields : public QWidget {
    Q_OBJECT
public:
    explicit SpeechKeyFields(QWidget* parent = nullptr);

    // Shows the block of this provider, if it has one.
    void showFor(VoiceProvider provider);

    // The resource id that a speaker needs, when it differs from the entered one.
    static std::optional<QString> mismatch(const QString& resourceID, const QString& speaker);

private:
    QWidget* dashscopeCredentialFields();
    QWidget* doubaoCredentialFields();
    void saveDashScopeKey();
    void clearDashScopeKey();
    void saveDoubaoVoice();
    void clearDoubaoKey();
    void flashSaved();
    void refresh();

    // The state the blocks draw; the key-present flags mirror the Keychain only as of the page's creation
    // and its own saves and clears.
    bool dashscopeHasKey_ = false;
    bool doubaoHasKey_ = false;
    bool savedFlash_ = false;
    QString dashscopeLabel_;
    QString dashscopeNote_;

    QWidget* dashscope_ = nullptr;
    QLineEdit* dashscopeKey_ = nullptr;
    SymbolButton* dashscopeSave_ = nullptr;
    SymbolButton* dashscopeClear_ = nullptr;
    InkLabel* dashscopeNoteLabel_ = nullptr;

    QWidget* doubao_ = nullptr;
    QLineEdit* doubaoKey_ = nullptr;
    QLineEdit* doubaoResourceID_ = nullptr;
    QLineEdit* doubaoSpeaker_ = nullptr;
    SymbolButton* doubaoSave_ = nullptr;
    SymbolButton* doubaoClear_ = nullptr;
    InkLabel* doubaoWarning_ = nullptr;
    InkLabel* doubaoNote_ = nullptr;
};

}  // namespace orvik
