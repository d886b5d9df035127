#pragma once

#include <QPalette>
#include <QWidget>

#include "studio/PetStudioPhase.h"
#include "studio/PetStudioStepRail.h"

class QLabel;
class QPushButton;

namespace orvik {

class PetStore;
class PetStudioChatView;
class PetStudioFooter;
class PetStudioSession;

// The studio window's content: the header (title, subtitle and, for a new pet, the change-image button),
// the step rail (create mode), the chat and the footer. It follows the session and the store's creation
// state, and hands every creation outcome the store publishes to the session, the one current when the view
// is built included (signals do not replay). Top-level: the window controller shows it as the window.
class PetStudioRootView : public QWidget {
    Q_OBJECT
public:
    using Step = PetStudioStep;

    static inline const QString kCreateHeader = QStringLiteral("对话造宠");
    static inline const QString kEditHeader = QStringLiteral("对话改人设");
    static inline const QString kCreateSubtitle =
        QStringLiteral("先上传图片，再多轮说明要求；不会使用默认可爱/物种模板。");
    static inline const QString kEditSubtitle = QStringLiteral("用对话改性格与称呼等，立即生效。");

    // The palette is the window's from the start, so everything is drawn for its appearance.
    PetStudioRootView(PetStudioSession& session, PetStore& store, const QPalette& palette,
                      QWidget* parent = nullptr);
    ~PetStudioRootView() override;

    // Where the creation stands: the approval first, then the session's phase.
    static Step currentStep(bool awaitingImageApproval, PetStudioPhase phase);
    Step currentStep() const;

    QLabel* title() const { return title_; }
    QLabel* subtitle() const { return subtitle_; }
    QPushButton* changeImageButton() const { return changeImage_; }
    PetStudioStepRail* stepRail() const { return rail_; }
    PetStudioChatView* chat() const { return chat_; }
    PetStudioFooter* footer() const { return footer_; }

signals:
    // The window is closing (not when it is deleted without a close).
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void pickImage();

    PetStudioSession& session_;
    PetStore& store_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QPushButton* changeImage_ = nullptr;
    PetStudioStepRail* rail_ = nullptr;
    PetStudioChatView* chat_ = nullptr;
    PetStudioFooter* footer_ = nullptr;
};

}  // namespace orvik
