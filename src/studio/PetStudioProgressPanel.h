#pragma once

#include <QString>
#include <QStringList>

#include "studio/PetStudioCard.h"

class QLabel;
class QProgressBar;

namespace orvik {

class ClampedLabel;
class CreationState;

// The creation job's progress while it runs: its stage text ("生成中…" without one), the overall fraction and
// a badge per finished frame set, sorted by name.
class PetStudioProgressPanel : public PetStudioCard {
    Q_OBJECT
public:
    static inline const QString kGenerating = QStringLiteral("生成中…");

    explicit PetStudioProgressPanel(const CreationState& creation, QWidget* parent = nullptr);

    // Shows the creation state as it is now (the footer decides whether the panel is on show).
    void refresh();

    ClampedLabel* stageLabel() const { return stage_; }
    QProgressBar* bar() const { return bar_; }
    // The badges on show, in order.
    const QStringList& badges() const { return badges_; }
    QWidget* badgeRow() const { return badgeRow_; }

private:
    void showBadges(const QStringList& names);

    const CreationState& creation_;
    ClampedLabel* stage_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QWidget* badgeRow_ = nullptr;
    QStringList badges_;
};

}  // namespace orvik
