#pragma once

#include <QWidget>

#include "store/ChatTimeline.h"
#include "ui/PanelStyle.h"

class QLabel;

namespace orvik {

// One chat message: the user's on the right in the theme colour, the pet's on the left in a faint ink tint,
// at most 240 points wide and never closer than 36 points to the other edge. The text is plain and can be
// selected and copied.
class ChatBubble : public QWidget, public Restylable {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 240;
    static constexpr int kSideGap = 36;

    ChatBubble(ChatMessage::Role role, const QString& text, QWidget* parent = nullptr);

    ChatMessage::Role role() const { return role_; }
    const QString& text() const { return text_; }
    void setText(const QString& text);
    QLabel* label() const { return label_; }
    // What the bubble shows for a message text: "…" while it is empty, else the text as it is.
    static QString shownText(const QString& text);

    void restyle() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatMessage::Role role_;
    QString text_;
    QWidget* body_ = nullptr;
    QLabel* label_ = nullptr;
};

}  // namespace orvik
