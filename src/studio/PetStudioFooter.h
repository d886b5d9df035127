#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/Color.h"
#include "studio/PetStudioCard.h"
#include "studio/PetStudioDraft.h"
#include "studio/PetStudioPhase.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace orvik {

class ClampedLabel;
class PetStore;
class PetStudioApprovalPanel;
class PetStudioBirthPanel;
class PetStudioProgressPanel;
class PetStudioSession;
class PetStudioStyleSlot;

// The area under the chat where the user acts, ten rows top to bottom, each shown only when it applies: the
// notice strip, the error box with the diagnostics copy, the approval panel, the progress panel, the style
// slot, the draft chips, the generate button (a new pet), the apply button (an edit), the input row and the
// birth panel. It follows the session and the store's creation state; its only state of its own is the copy
// button's confirmation, which ends 2 s after a click.
class PetStudioFooter : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCopy = QStringLiteral("复制诊断信息");
    static inline const QString kCopied = QStringLiteral("已复制");
    static inline const QString kGenerate = QStringLiteral("开始生成");
    static inline const QString kRegenerate = QStringLiteral("重新开始生成");
    static inline const QString kApply = QStringLiteral("应用人设");
    static inline const QString kNeedImagePlaceholder = QStringLiteral("请先上传图片…");
    static inline const QString kInputPlaceholder = QStringLiteral("输入回复…");

    // One chip of the draft: what it shows and in which colour.
    struct Chip {
        QString symbol;
        QString text;
        Color color;
    };
    // The draft's chips in their fixed order; a chip whose text is empty is left out.
    static QList<Chip> chips(const PetStudioDraft& draft);
    // The error box's text; none when there is no box. A session error alone is not shown while the job runs.
    static std::optional<QString> errorBoxText(PetStudioPhase phase, const std::optional<QString>& errorText,
                                               const std::optional<QString>& genError);
    // Whether the user can type (and, with some non-blank input, send).
    static bool canType(bool busy, PetStudioPhase phase);

    PetStudioFooter(PetStudioSession& session, PetStore& store, QWidget* parent = nullptr);
    ~PetStudioFooter() override;

    bool copiedDiag() const { return copiedDiag_; }
    // The copy button: the support report on the clipboard and the confirmation for 2 s.
    void copyDiagnostics();

    QWidget* noticeStrip() const { return notice_; }
    QLabel* noticeLabel() const { return noticeText_; }
    QToolButton* noticeCloseButton() const { return noticeClose_; }
    QWidget* errorBox() const { return errorBox_; }
    ClampedLabel* errorLabel() const { return errorText_; }
    QPushButton* copyButton() const { return copy_; }
    PetStudioApprovalPanel* approvalPanel() const { return approval_; }
    PetStudioProgressPanel* progressPanel() const { return progress_; }
    PetStudioStyleSlot* styleSlot() const { return styleSlot_; }
    QWidget* chipRow() const { return chipRow_; }
    // The chips on show, in order: symbol and text.
    QList<std::pair<QString, QString>> shownChips() const;
    QPushButton* generateButton() const;
    QPushButton* applyButton() const { return apply_; }
    QPlainTextEdit* inputField() const;
    QPushButton* sendButton() const { return send_; }
    PetStudioBirthPanel* birthPanel() const { return birth_; }

private:
    class InputField;
    class GenerateButton;
    void refresh();
    void showChips(const QList<Chip>& chips);
    void setCopied(bool copied);

    PetStudioSession& session_;
    PetStore& store_;
    bool copiedDiag_ = false;

    PetStudioCard* notice_ = nullptr;
    QLabel* noticeText_ = nullptr;
    QToolButton* noticeClose_ = nullptr;
    PetStudioCard* errorBox_ = nullptr;
    ClampedLabel* errorText_ = nullptr;
    QPushButton* copy_ = nullptr;
    PetStudioApprovalPanel* approval_ = nullptr;
    PetStudioProgressPanel* progress_ = nullptr;
    PetStudioStyleSlot* styleSlot_ = nullptr;
    QWidget* chipRow_ = nullptr;
    QWidget* chipStrip_ = nullptr;
    QList<std::pair<QString, QString>> shownChips_;
    GenerateButton* generate_ = nullptr;
    QLabel* generateTitle_ = nullptr;
    QPushButton* apply_ = nullptr;
    InputField* input_ = nullptr;
    QPushButton* send_ = nullptr;
    PetStudioBirthPanel* birth_ = nullptr;
};

}  // namespace orvik
