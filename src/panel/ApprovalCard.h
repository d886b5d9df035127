#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "store/MonitorState.h"
#include "ui/BubbleText.h"
#include "ui/PanelStyle.h"

class QLabel;
class QPushButton;

namespace orvik {

class CommandView;
class PetStore;

// The card of a tool call that waits for the user: which tool, the whole of what it is about to do (line
// breaks and control characters shown by VisibleText, scrollable, with its number of lines and characters),
// and a refuse and an approve button, neither of them a default, so Return approves nothing. A text the guard
// had to cut says so in red. Several waiting requests show oldest first, with how many wait. A button answers
// the request the card shows, by its id: when the store no longer waits for that one, nothing is written and
// the card moves on to what waits now.
class ApprovalCard : public QWidget, public Restylable {
    Q_OBJECT
public:
    // The most characters the card lays out; a longer text shows its start, says how long it is and can be
    // copied whole.
    static constexpr qsizetype kShownChars = BubbleText::kShownChars;

    explicit ApprovalCard(PetStore& store, QWidget* parent = nullptr);

    // The requests that wait, oldest first; the card shows the first. The same request again keeps where the
    // user scrolled to.
    void setRequests(const QList<PermRequest>& waiting);
    const std::optional<PermRequest>& shown() const { return shown_; }
    // The buttons: hands the shown request's id and the answer to the store.
    void answer(bool allow);

    void restyle() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<PetStore> store_;
    std::optional<PermRequest> shown_;
    int waiting_ = 0;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* queue_ = nullptr;
    CommandView* summary_ = nullptr;
    QLabel* extent_ = nullptr;
    QLabel* cutNote_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* deny_ = nullptr;
    QPushButton* allow_ = nullptr;
};

}  // namespace orvik
