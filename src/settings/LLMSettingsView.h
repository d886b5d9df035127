#pragma once

#include <QWidget>
#include <functional>

#include "cloud/LLMSettings.h"
#include "settings/KeychainCalls.h"
#include "settings/TypedKey.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvik {

class ToneLabel;

// The user's own chat model: a provider (DeepSeek, Doubao through Ark, or a custom OpenAI-compatible
// service), its model id, base address and key. Edits stay in the view until "保存": then provider, model and
// address go to the user defaults and a typed key to the keychain. The key field never shows a stored key;
// its title tells whether one is stored. A status line sums up what the chat will use.
class LLMSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit LLMSettingsView(QWidget* parent = nullptr);

    // The label of a provider in the picker.
    static QString providerLabel(LLMProvider provider);

    LLMProvider provider() const { return provider_; }
    // Whether the picked provider's key is stored, as the keychain last answered (on its own thread).
    bool hasKey() const { return hasKey_; }
    bool savedFlash() const { return savedFlash_; }
    // A keychain call has not answered yet.
    bool checking() const { return calls_.pending(); }
    // A custom service with model, address and a key (stored or typed).
    bool isCompleteCustom() const;
    QString statusText() const;

    // Stores provider, model, address and a typed key (a blank key keeps the stored one); "已保存" shows for
    // one second after each save whose key reads back as stored (or was blank), each save timing its own
    // second. A key not stored stays in the field and the status line says why.
    void save();
    // Deletes the key of the provider in the picker, saved or not.
    void clearKey();

private:
    void providerPicked(int index);
    // Runs `change` (if any), moves a legacy key and reads whether the picked provider's key is stored, all
    // on the keychain's thread; the view follows the answer unless a later call overtook it.
    void keychain(std::function<TypedKeySave()> change, std::function<void(TypedKeySave)> done);
    void refresh();

    LLMProvider provider_ = LLMProvider::deepSeek;
    bool hasKey_ = false;
    bool savedFlash_ = false;
    KeychainCalls calls_{this};
    QString problem_;

    QComboBox* picker_ = nullptr;
    QLineEdit* model_ = nullptr;
    QLineEdit* baseURL_ = nullptr;
    QLabel* keyTitle_ = nullptr;
    QLineEdit* key_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* clear_ = nullptr;
    ToneLabel* status_ = nullptr;
};

}  // namespace orvik
