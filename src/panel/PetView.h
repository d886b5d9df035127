#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QFrame;
class QPushButton;
class QToolButton;

namespace orvik {

class PetStore;

// The popover's root view: the pet's name and mood, the gear of the settings window, and the approval card
// while an agent's tool call waits for the user. It follows the store's fields and writes only through the
// store and the decision files.
class PetView : public QWidget {
    Q_OBJECT
public:
    explicit PetView(PetStore& store, QWidget* parent = nullptr);

    static constexpr int kWidth = 340;

    // The approval card's buttons: writes the decision for the request pending now and clears it.
    void answer(bool allow);

    QToolButton* settingsGear() const { return gear_; }

signals:
    // The gear: the application opens the settings window for this panel's store.
    void settingsRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshHeader();
    void refreshApproval();

    QPointer<PetStore> store_;
    QLabel* name_ = nullptr;
    QLabel* mood_ = nullptr;
    QToolButton* gear_ = nullptr;
    QFrame* card_ = nullptr;
    QLabel* cardTitle_ = nullptr;
    QLabel* cardSummary_ = nullptr;
    QPushButton* deny_ = nullptr;
    QPushButton* allow_ = nullptr;
};

}  // namespace orvik
