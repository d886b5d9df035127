#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/PanelStyle.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace orvik {

class ChatTimelineView;
class PetStore;
class QuotaBarsView;

// The chat tab: the cloud allowance, a notice while the day's chat allowance is used up, the conversation
// (which takes the rest of the height) and the input row. The text being typed is the panel's draft: it
// stays through tab switches and leaves the field only when the store took it, or when it held only blanks.
class ChatTab : public QWidget, public Restylable {
    Q_OBJECT
public:
    // What takes the text: the store's send, which trims it and tells whether it started a turn.
    using Sender = std::function<bool(const QString& text)>;

    explicit ChatTab(PetStore& store, QWidget* parent = nullptr);

    QuotaBarsView* quotaBars() const { return quota_; }
    ChatTimelineView* timeline() const { return timeline_; }
    QLabel* quotaBanner() const { return banner_; }
    QLineEdit* input() const { return input_; }
    QToolButton* sendButton() const { return send_; }
    // The draft as typed.
    QString draft() const;

    // Return in the field and the send button: the text as typed goes to the store.
    void sendDraft();
    // Tests: hand the text to `sender` instead of the store.
    void setSenderForTesting(Sender sender) { sender_ = std::move(sender); }

    void restyle() override;

private:
    void showState();
    void showPlaceholder();
    void showSendIcon();

    QPointer<PetStore> store_;
    Sender sender_;
    QuotaBarsView* quota_ = nullptr;
    QLabel* banner_ = nullptr;
    QWidget* timelineCard_ = nullptr;
    ChatTimelineView* timeline_ = nullptr;
    QLineEdit* input_ = nullptr;
    QToolButton* send_ = nullptr;
};

}  // namespace orvik
