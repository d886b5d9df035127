#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/VoiceProvider.h"
#include "settings/KeychainCalls.h"
#include "settings/TypedKey.h"

class QLineEdit;

namespace orvik {

class FieldBox;
class InkLabel;
class SymbolButton;

// The voice page's blocks for the user's own speech-service keys: the DashScope key (Qwen speech and the
// cloned voice) and the Doubao speech key with its resource id and speaker. At most one block shows, chosen
// by the provider. A stored key is never read back: its field starts empty and the placeholder says whether
// a key is stored. A save stores the trimmed text (blank keeps the stored key); when the key reads back as
// stored (or the text was blank) the field empties and "已保存" shows for one second, otherwise the typed
// text stays and the note says why. A clear deletes the item. The Keychain is reached on the secret backend's
// own thread, so a store that is slow to answer never holds up the window: what the blocks say about stored
// keys follows when it has answered. Main thread only.
class SpeechKeyFields : public QWidget {
    Q_OBJECT
public:
    explicit SpeechKeyFields(QWidget* parent = nullptr);

    // Shows the block of this provider, if it has one.
    void showFor(VoiceProvider provider);

    // The resource id that a speaker needs, when it differs from the entered one.
    static std::optional<QString> mismatch(const QString& resourceID, const QString& speaker);

    // Whether a Keychain call of these blocks is still under way.
    bool checking() const { return calls_.pending(); }

private:
    // Which keys are there: the two Keychain items, and a Doubao key or app credentials anywhere the speech
    // service looks (the Keychain, the environment, ~/.orvik/volcengine.env).
    struct Stored {
        bool dashscope = false;
        bool doubao = false;
        bool doubaoAnywhere = false;
        std::optional<TypedKeySave> saved;
    };
    static Stored lookUp();
    // Runs `change` and then lookUp() on the secret backend's thread; the answer of the latest call updates
    // the blocks. `saved` hears what a save made of its typed key, also when a later call overtook it.
    void keychain(std::function<std::optional<TypedKeySave>()> change,
                  std::function<void(TypedKeySave)> saved = {});
    // After a save of `typed` from `field`: empties the field (unless the user typed on meanwhile) and shows
    // the mark, or keeps the text and puts the problem into `problem`.
    void settle(QLineEdit* field, const QString& typed, TypedKeySave outcome, QString& problem);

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
    bool doubaoAnywhere_ = false;
    KeychainCalls calls_{this};
    bool savedFlash_ = false;
    QString dashscopeNote_;
    QString dashscopeProblem_;
    QString doubaoProblem_;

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
