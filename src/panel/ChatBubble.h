#pragma once

#include <QWidget>

#include "store/ChatTimeline.h"
#include "ui/PanelStyle.h"

namespace orvik {

class BubbleText;

// One chat message: the user's on the right in the theme colour, the pet's on the left in a faint ink tint,
// at most 240 points wide and never closer than 36 points to the other edge. The text is plain and can be
// selected and copied; a text past BubbleText::kShownChars shows its start and says it was cut.
class ChatBubble : public QWidget, public Restylable {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 240;
    static constexpr int kSideGap = 36;
    static constexpr int kPadX = 11;
    static constexpr int kPadY = 8;
    static constexpr int kCorner = 12;

    ChatBubble(ChatMessage::Role role, const QString& text, QWidget* parent = nullptr);

    ChatMessage::Role role() const { return role_; }
    const QString& text() const { return text_; }
    void setText(const QString& text);
    // The message's text grew by `piece` at its end (a streamed reply): the work does not grow with the text.
    void appendText(const QString& piece);
    BubbleText* textView() const { return textView_; }
    // The coloured body within the bubble's row.
    QRect bodyRect() const;
    // What the bubble shows for a message text: "…" while it is empty, else the text as it is up to the cap.
    static QString shownText(const QString& text);
    // The opaque colour the bubbles stand on: the chat card's tint over the panel.
    static QColor backdrop(const QWidget& widget);

    void restyle() override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The text's width in a row that wide.
    int textWidthFor(int width) const;
    void place();
    // Shows what `change` does to the text view, resizing or repainting the bubble as far as it changed.
    template <typename Change>
    void changeShown(Change&& change);
    QColor bodyColor() const;

    ChatMessage::Role role_;
    QString text_;
    BubbleText* textView_ = nullptr;
};

}  // namespace orvik
