#pragma once

#include <QScrollArea>

#include "studio/PetStudioMessage.h"

class QLabel;
class QVBoxLayout;

namespace orvik {

class PetStudioSession;

// The studio's conversation: the reference photo at the top, one bubble per message (the user's on the
// right, the guide's and the pet's on the left behind the avatar dot) and "思考中…" while a guide turn runs.
// When the number of messages changes it scrolls to the newest one.
class PetStudioChatView : public QScrollArea {
    Q_OBJECT
public:
    static inline const QString kThinking = QStringLiteral("思考中…");

    explicit PetStudioChatView(PetStudioSession& session, QWidget* parent = nullptr);

    // One message's row: the bubble with the avatar dot (not for the user) and the space that pushes it to
    // its side.
    static QWidget* bubble(const PetStudioMessage& message, QWidget* parent);
    // The guide's sign: sparkles on an orange circle.
    static QWidget* avatarDot(QWidget* parent);

    QLabel* preview() const { return preview_; }
    QWidget* thinking() const { return thinking_; }
    // The message texts as the bubbles show them, in order.
    QStringList shownTexts() const;

private:
    void showPreview();
    void showMessages();
    void showBusy();

    PetStudioSession& session_;
    QWidget* content_ = nullptr;
    QLabel* preview_ = nullptr;
    QWidget* previewRow_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* thinking_ = nullptr;
    qsizetype shownCount_ = 0;
    bool followNewest_ = false;
};

}  // namespace orvik
