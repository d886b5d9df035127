/*
 * Builds the studio window's content and keeps it in step with the session. The constructor stacks
 * header, step rail, chat and footer, then connects the session's and the creation state's
 * signals. Whichever signal fires, refresh recomputes the texts, visibility and current step from
 * the present state, so it can run at any time and in any order. Generation outcomes go through to
 * the session, which decides what they mean.
 */
#include "studio/PetStudioRootView.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "store/PetStore.h"
#include "studio/PetStudioChatView.h"
#include "studio/PetStudioFooter.h"
#include "studio/PetStudioSession.h"
#include "ui/OrvikFilePicker.h"
#include "ui/PanelStyle.h"

namespace orvik {

namespace {

// The colour goes in as WindowText because a Plain line is painted with that role; it is taken
// from the parent, so the parent's palette has to be set first.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, PanelStyle::secondary(*parent, 0.3));
    line->setPalette(p);
    return line;
}

}  // namespace

PetStudioRootView::PetStudioRootView(PetStudioSession& session, PetStore& store, const QPalette& palette,
                                     QWidget* parent)
    : QWidget(parent), session_(session), store_(store) {
    setObjectName(QStringLiteral("studioWindow"));
    // Ahead of the first label and divider, since their colours are worked out from this widget.
    setPalette(palette);
    setAutoFillBackground(true);
    using namespace PanelStyle;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 12, 12, 12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = textLabel(QString(), sized(14, QFont::DemiBold), primary(*this), header);
    title_->setObjectName(QStringLiteral("studioTitle"));
    subtitle_ = textLabel(QString(), sized(11), secondary(*this), header);
    subtitle_->setObjectName(QStringLiteral("studioSubtitle"));
    subtitle_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    headerRow->addLayout(texts, 1);
    changeImage_ = new QPushButton(QStringLiteral("更换图片"), header);
    changeImage_->setObjectName(QStringLiteral("changeImage"));
    makeStandard(changeImage_, sized(11), QStringLiteral("photo"));
    headerRow->addWidget(changeImage_, 0, Qt::AlignVCenter);
    connect(changeImage_, &QPushButton::clicked, this, &PetStudioRootView::pickImage);
    column->addWidget(header);

    rail_ = new PetStudioStepRail(this);
    column->addWidget(rail_);
    column->addWidget(divider(this));
    chat_ = new PetStudioChatView(session_, this);
    // The only stretch in the column: the chat takes the spare height while the other parts keep
    // theirs.
    column->addWidget(chat_, 1);
    column->addWidget(divider(this));
    footer_ = new PetStudioFooter(session_, store_, this);
    column->addWidget(footer_);

    for (auto signal :
         {&PetStudioSession::modeChanged, &PetStudioSession::phaseChanged, &PetStudioSession::busyChanged}) {
        connect(&session_, signal, this, &PetStudioRootView::refresh);
    }
    CreationState& creation = store_.creation();
    connect(&creation, &CreationState::awaitingImageApprovalChanged, this, &PetStudioRootView::refresh);
    // The outcome is read from the store when the signal arrives, and the session drops it unless
    // a creation is generating.
    connect(&creation, &CreationState::genOutcomeChanged, this,
            [this] { session_.handleGenOutcome(store_.creation().genOutcome()); });
    refresh();
    session_.handleGenOutcome(creation.genOutcome());
}

PetStudioRootView::~PetStudioRootView() = default;

// A pending approval outranks the phase: with approval pending and the phase still generating, the
// rail shows confirm rather than actions. A failed run points back to chat.
PetStudioRootView::Step PetStudioRootView::currentStep(bool awaitingImageApproval, PetStudioPhase phase) {
    if (awaitingImageApproval) {
        return Step::confirm;
    }
    switch (phase) {
        case PetStudioPhase::needImage:
            return Step::photo;
        case PetStudioPhase::chatting:
        case PetStudioPhase::ready:
        case PetStudioPhase::failed:
            return Step::chat;
        case PetStudioPhase::previewImage:
            return Step::confirm;
        case PetStudioPhase::generating:
            return Step::actions;
        case PetStudioPhase::done:
            return Step::born;
    }
    return Step::photo;
}

PetStudioRootView::Step PetStudioRootView::currentStep() const {
    return currentStep(store_.creation().awaitingImageApproval(), session_.phase());
}

void PetStudioRootView::refresh() {
    const bool create = session_.mode() == PetStudioMode::create;
    title_->setText(create ? kCreateHeader : kEditHeader);
    subtitle_->setText(create ? kCreateSubtitle : kEditSubtitle);
    changeImage_->setVisible(create);
    // The phase is tested as well as busy, because starting a job sets the generating phase
    // without raising busy.
    changeImage_->setEnabled(!session_.busy() && session_.phase() != PetStudioPhase::generating);
    rail_->setVisible(create);
    rail_->setCurrent(currentStep());
}

// The picker answers through a callback, by which time the view may be gone, so the callback holds
// a QPointer instead of a bare this. No path means nothing changes.
void PetStudioRootView::pickImage() {
    QPointer<PetStudioRootView> self(this);
    OrvikFilePicker::pickImage([self](std::optional<QString> path) {
        if (self != nullptr && path) {
            self->session_.attachImage(*path);
        }
    });
}

void PetStudioRootView::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closing();
}

}  // namespace orvik
