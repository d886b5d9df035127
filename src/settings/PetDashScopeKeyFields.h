#pragma once

#include <QWidget>
#include <functional>

#include "settings/KeychainCalls.h"
#include "settings/TypedKey.h"

class QLineEdit;
class QPushButton;

namespace orvik {

class ToneLabel;

// The user's own DashScope key for pet creation: a secure field that never shows the stored key (its
// placeholder tells whether one is stored), a save and a clear button, and a line saying which account pet
// creation uses. The key is the same keychain item the voice page edits; whether one is stored is read when
// the fields are built and then follows their own saves and clears. Every keychain call runs on the
// keychain's own thread (a locked keyring holds it until its prompt is answered); the fields follow its
// answer.
class PetDashScopeKeyFields : public QWidget {
    Q_OBJECT
public:
    explicit PetDashScopeKeyFields(QWidget* parent = nullptr);

    bool hasKey() const { return hasKey_; }
    bool savedFlash() const { return savedFlash_; }
    // A keychain call has not answered yet.
    bool checking() const { return calls_.pending(); }

private:
    // Stores the trimmed field text; a blank text changes nothing. The mark "已保存" shows for one second
    // (each save's own second), and only when the key reads back as stored; otherwise the text stays and the
    // line under the buttons says why.
    void save();
    void clear();
    void refresh();
    // Runs `change` (none: only the look-up) and then reads whether a key is stored, on the keychain's
    // thread; `done` gets what `change` returned once the answer is back, unless a later call overtook it.
    void keychain(std::function<TypedKeySave()> change, std::function<void(TypedKeySave)> done);

    bool hasKey_ = false;
    bool savedFlash_ = false;
    KeychainCalls calls_{this};
    QString problem_;
    QLineEdit* field_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* clear_ = nullptr;
    ToneLabel* line_ = nullptr;
};

}  // namespace orvik
