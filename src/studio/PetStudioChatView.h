#pragma once

#include <QList>
#include <QScrollArea>

#include "studio/PetStudioMessage.h"
#include "ui/BubbleText.h"

class QLabel;
class QVBoxLayout;

namespace orvik {

class BubbleText;
class PetStudioSession;

// The studio's conversation: the reference photo at the top, one bubble per message (the user's on the
// right, the guide's and the pet's on the left behind the avatar dot) and "思考中…" while a guide turn runs.
// When the number of messages changes it scrolls to the newest one.
class PetStudioChatView : public QScrollArea {
    Q_OBJECT
public:
    static inline const QString kThinking = QStringLiteral("思考中…");

    explicit PetStudioChatView(PetStudioSession& session, QWidget* parent = nullptr);

    // The most characters a bubble lays out.
    static constexpr qsizetype kShownChars = BubbleText::kShownChars;
    // What a bubble shows of a message: the text, or its first kShownChars characters and a line saying it
    // was cut.
    static QString shownText(const QString& text);

    // One message's row: the bubble with the avatar dot (not for the user) and the space that pushes it to
    // its side; the text wraps beyond `wrapWidth`.
    static QWidget* bubble(const PetStudioMessage& message, QWidget* parent, int wrapWidth);
    // The guide's sign: sparkles on an orange circle.
    static QWidget* avatarDot(QWidget* parent);

    QLabel* preview() const { return preview_; }
    QWidget* thinking() const { return thinking_; }
    // The message texts as the bubbles show them, in order.
    QStringList shownTexts() const;
    QList<BubbleText*> bubbleTexts() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The width beyond which a bubble's text wraps at the chat's width now.
    int wrapWidth() const;
    void showPreview();
    void showMessages();
    void showBusy();

    PetStudioSession& session_;
    QWidget* content_ = nullptr;
    QLabel* preview_ = nullptr;
    QWidget* previewRow_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* thinking_ = nullptr;
    // The messages the rows show, in order.
    QList<PetStudioMessage> shownMessages_;
    qsizetype shownCount_ = 0;
    bool followNewest_ = false;
};

}  // namespace orvik
