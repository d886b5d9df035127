/*
 * Closes a studio run with one of two contents, both built up front and switched by the session's
 * mode. The panel listens to no signal itself: its owner calls refresh() when the session changes,
 * and the button only tells the session to start over.
 */
#include "studio/PetStudioBirthPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "studio/PetStudioSession.h"
#include "ui/PanelStyle.h"

namespace orvik {

using namespace PanelStyle;

PetStudioBirthPanel::PetStudioBirthPanel(PetStudioSession& session, QWidget* parent)
    : PetStudioCard([](const QWidget& w) { return accent(w, 0.06); }, 12, parent), session_(session) {
    setObjectName(QStringLiteral("birthPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);

    // Everything for a new pet sits in one container, so refresh() can switch it with a single
    // call.
    create_ = new QWidget(this);
    {
        auto* box = new QVBoxLayout(create_);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(6);
        box->addWidget(symbolText(QStringLiteral("party.popper.fill"), kBorn, sized(12.5, QFont::DemiBold),
                                  accent(*this), create_));
        box->addWidget(symbolText(QStringLiteral("sparkles"), QStringLiteral("此形象与动作由 AI 生成"),
                                  sized(10.5), secondary(*this), create_));
        auto* row = new QHBoxLayout;
        QLabel* hint = textLabel(QStringLiteral("右键宠物可以换模式 · 语音在设置里"), sized(10.5),
                                 secondary(*this), create_);
        hint->setWordWrap(true);
        row->addWidget(hint, 1);
        another_ = new QPushButton(kAnother, create_);
        another_->setObjectName(QStringLiteral("another"));
        makeStandard(another_, sized(11));
        row->addWidget(another_);
        box->addLayout(row);
        // Nothing is hidden here; the panel goes away at the next refresh() that finds the phase
        // no longer done.
        connect(another_, &QPushButton::clicked, this, [this] { session_.resetCreate(); });
    }
    column->addWidget(create_);

    edit_ = textLabel(kSaved, sized(11), secondary(*this), this);
    edit_->setObjectName(QStringLiteral("saved"));
    column->addWidget(edit_);
    refresh();
}

// The content is chosen even while the panel stays hidden, so it is already right when the phase
// reaches done.
void PetStudioBirthPanel::refresh() {
    const bool create = session_.mode() == PetStudioMode::create;
    create_->setVisible(create);
    edit_->setVisible(!create);
    setVisible(session_.phase() == PetStudioPhase::done);
}

}  // namespace orvik
