#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>

#include "ui/PanelStyle.h"

class QAbstractItemModel;
class QLabel;
class QPropertyAnimation;
class QVBoxLayout;

namespace orvik {

class ChatBubble;

// The conversation as a scrolling column of bubbles, one per row of the chat timeline model (the store's
// ChatTimeline), with a hint while it is empty. It follows the model row by row: a streamed token changes
// the one bubble of its message, which takes just the token when the model is a ChatTimeline. A new message
// scrolls to the bottom with an animation; a change of the last message's text (a reply streaming in) scrolls
// there at once; a change of an earlier message, and the first showing, do not scroll.
class ChatTimelineView : public QScrollArea, public Restylable {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 350;

    explicit ChatTimelineView(QAbstractItemModel* model, QWidget* parent = nullptr);
    ~ChatTimelineView() override;

    const QList<ChatBubble*>& bubbles() const { return bubbles_; }
    QLabel* hint() const { return hint_; }
    bool isScrollAnimating() const;

    void restyle() override;
    // The column takes the room the tab gives it; its own content never resizes the panel.
    QSize sizeHint() const override { return {300, 200}; }
    QSize minimumSizeHint() const override { return {100, 60}; }

private:
    void rebuild();
    void insertRows(int first, int last);
    void removeRows(int first, int last);
    void changeRows(int first, int last);
    void appendToRow(int row, const QString& piece);
    // The number of messages changed: scroll, animated, to the bottom.
    void countChanged();
    void scrollToBottom(bool animated);
    ChatBubble* makeBubble(int row);
    void updateHint();

    QPointer<QAbstractItemModel> model_;
    QWidget* column_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* bottom_ = nullptr;
    QList<ChatBubble*> bubbles_;
    QPropertyAnimation* animation_ = nullptr;
    // The row a piece was just added to: the model's dataChanged for it follows and changes nothing more.
    int appendedRow_ = -1;
};

}  // namespace orvik
