#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "store/MonitorState.h"
#include "ui/PanelStyle.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace orvik {

class PetStore;

// The card of a tool call that waits for the user: which tool, the whole of what it is about to do (line
// breaks and control characters shown, scrollable, a possibly cut text marked), and a refuse and an approve
// button, neither of them a default. Several waiting requests show oldest first, with how many wait. A button
// answers the request the card shows, by its id: when the store no longer waits for that one, nothing is
// written and the card moves on to what waits now.
class ApprovalCard : public QWidget, public Restylable {
    Q_OBJECT
public:
    // The permission hook keeps at most this many characters of what the tool is about to do.
    static constexpr qsizetype kHookSummaryLimit = 200;

    explicit ApprovalCard(PetStore& store, QWidget* parent = nullptr);

    // The requests that wait, oldest first; the card shows the first.
    void setRequests(const QList<PermRequest>& waiting);
    const std::optional<PermRequest>& shown() const { return shown_; }
    // The buttons: hands the shown request's id and the answer to the store.
    void answer(bool allow);

    // The summary as the card shows it: line breaks marked and kept, other control and invisible formatting
    // characters as visible symbols or code points, and a note when the hook may have cut it.
    static QString visibleText(const QString& summary);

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
    QPlainTextEdit* summary_ = nullptr;
    QPushButton* deny_ = nullptr;
    QPushButton* allow_ = nullptr;
};

}  // namespace orvik
