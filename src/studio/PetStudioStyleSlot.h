#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "jobs/PetStyleOption.h"
#include "studio/PetStudioPhase.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvik {

class PetStudioSession;

// The footer's style row for a new pet: the suggested styles to pick from, "正在看图想几个画风…" while they
// are fetched, or why fetching failed with "重试". At most one of the three shows.
class PetStudioStyleSlot : public QWidget {
    Q_OBJECT
public:
    enum class Variant { none, picker, loading, error };

    static inline const QString kPickerHeader = QStringLiteral("挑个画风（可跳过，直接在对话里说也行）");
    static inline const QString kLoading = QStringLiteral("正在看图想几个画风…");
    static inline const QString kErrorPrefix = QStringLiteral("画风推荐没拿到：");

    // Which variant shows; the first that applies wins. Options replace the loading and error lines, and
    // are hidden once the pet is done.
    static Variant variant(PetStudioMode mode, PetStudioPhase phase, bool hasOptions, bool stylesLoading,
                           bool hasStyleError);

    explicit PetStudioStyleSlot(PetStudioSession& session, QWidget* parent = nullptr);

    // Shows the session's suggestions as they are now.
    void refresh();
    Variant shown() const { return shown_; }

    QLabel* subjectLabel() const { return subject_; }
    // One button per option, in the session's order.
    const QList<QPushButton*>& optionButtons() const { return optionButtons_; }
    QWidget* optionList() const { return optionList_; }
    // The option button that is highlighted; none without a pick among them.
    std::optional<int> highlighted() const;
    QLabel* errorLabel() const { return error_; }
    QPushButton* retryButton() const { return retry_; }

private:
    class OptionButton;
    void showOptions();

    PetStudioSession& session_;
    Variant shown_ = Variant::none;
    QWidget* picker_ = nullptr;
    QLabel* subject_ = nullptr;
    QVBoxLayout* options_ = nullptr;
    // The options' scrolling list (about three show at once).
    QWidget* optionList_ = nullptr;
    QList<QPushButton*> optionButtons_;
    QList<PetStyleOption> shownOptions_;
    QWidget* loading_ = nullptr;
    QWidget* errorLine_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
};

}  // namespace orvik
