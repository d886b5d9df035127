#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "store/MonitorState.h"

class QLabel;
class QFrame;
class QPlainTextEdit;
class QPushButton;

namespace orvik {

class PetStore;

// The popover's root view: the pet's name and mood, and the approval card while an agent's tool call waits
// for the user. It follows the store's fields and writes only through the store and the decision files.
//
// The card shows the oldest waiting request and how many wait. What the tool is about to do is shown whole,
// scrollable, with line breaks and control characters visible, so nothing can hide behind a long first line;
// a text the guard had to cut says so. Neither button is a default: Return approves nothing.
class PetView : public QWidget {
    Q_OBJECT
public:
    explicit PetView(PetStore& store, QWidget* parent = nullptr);

    static constexpr int kWidth = 340;
    // The most characters the card lays out (laying out one unbroken word takes time that grows faster than
    // its length); a longer text says how long it is and can be copied whole.
    static constexpr qsizetype kShownChars = 16384;

    // The approval card's buttons: answers the request the card shows; nothing when it shows none.
    void answer(bool allow);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshHeader();
    void refreshApproval();

    QPointer<PetStore> store_;
    QLabel* name_ = nullptr;
    QLabel* mood_ = nullptr;
    QFrame* card_ = nullptr;
    QLabel* cardTitle_ = nullptr;
    QLabel* cardQueue_ = nullptr;
    QPlainTextEdit* cardSummary_ = nullptr;
    QLabel* cardExtent_ = nullptr;
    QLabel* cardCut_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* deny_ = nullptr;
    QPushButton* allow_ = nullptr;
    std::optional<PermRequest> shown_;
};

}  // namespace orvik
