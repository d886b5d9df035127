#include "panel/PetView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "companion/LocalBrain.h"
#include "core/OrvikTheme.h"
#include "core/Setting.h"
#include "store/PetStore.h"

namespace orvik {

namespace {

QFont sized(QFont font, double px, QFont::Weight weight = QFont::Normal) {
    font.setPixelSize(std::max(1, int(std::lround(px * Setting::fontScale()))));
    font.setWeight(weight);
    return font;
}

// Every text here can come from an agent or a pet file: never rich text.
QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

PetView::PetView(PetStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("petView"));
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    name_ = plainLabel(this);
    name_->setObjectName(QStringLiteral("petName"));
    name_->setFont(sized(font(), 15, QFont::DemiBold));
    mood_ = plainLabel(this);
    mood_->setObjectName(QStringLiteral("moodCaption"));
    mood_->setFont(sized(font(), 11));
    header->addWidget(name_);
    header->addWidget(mood_);
    gear_ = new QToolButton(this);
    gear_->setObjectName(QStringLiteral("settingsGear"));
    gear_->setText(QStringLiteral("⚙"));
    gear_->setFont(sized(font(), 15));
    gear_->setToolTip(QStringLiteral("打开独立设置窗口"));
    gear_->setAccessibleName(QStringLiteral("设置"));
    gear_->setAutoRaise(true);
    gear_->setCursor(Qt::PointingHandCursor);
    auto* top = new QHBoxLayout;
    top->addLayout(header, 1);
    top->addWidget(gear_, 0, Qt::AlignTop | Qt::AlignRight);
    column->addLayout(top);

    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("approvalCard"));
    card_->setStyleSheet(
        QStringLiteral("QFrame#approvalCard { background: rgba(255, 149, 0, 31); "
                       "border: 1px solid rgba(255, 149, 0, 128); border-radius: 8px; }"));
    auto* cardColumn = new QVBoxLayout(card_);
    cardColumn->setContentsMargins(9, 9, 9, 9);
    cardColumn->setSpacing(6);
    cardTitle_ = plainLabel(card_);
    cardTitle_->setFont(sized(font(), 12, QFont::DemiBold));
    cardSummary_ = plainLabel(card_);
    cardSummary_->setFont(sized(font(), 11));
    cardSummary_->setWordWrap(true);
    deny_ = new QPushButton(QStringLiteral("拒绝"), card_);
    allow_ = new QPushButton(QStringLiteral("批准"), card_);
    allow_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(deny_);
    buttons->addStretch(1);
    buttons->addWidget(allow_);
    cardColumn->addWidget(cardTitle_);
    cardColumn->addWidget(cardSummary_);
    cardColumn->addLayout(buttons);
    column->addWidget(card_);
    column->addStretch(1);

    connect(gear_, &QToolButton::clicked, this, &PetView::settingsRequested);
    connect(deny_, &QPushButton::clicked, this, [this] { answer(false); });
    connect(allow_, &QPushButton::clicked, this, [this] { answer(true); });
    connect(&store.companion(), &CompanionState::moodChanged, this, &PetView::refreshHeader);
    connect(&store.companion(), &CompanionState::personaChanged, this, &PetView::refreshHeader);
    connect(&store.account(), &AccountState::connectedChanged, this, &PetView::refreshHeader);
    connect(&store.monitor(), &MonitorState::pendingApprovalChanged, this, &PetView::refreshApproval);

    refreshHeader();
    refreshApproval();
}

void PetView::refreshHeader() {
    if (store_ == nullptr) {
        return;
    }
    name_->setText(store_->companion().persona().name);
    const QString caption = LocalBrain::moodCaption(store_->companion().mood());
    mood_->setText(store_->account().connected() ? caption : QStringLiteral("离线 · ") + caption);
    QPalette palette = mood_->palette();
    palette.setColor(QPalette::WindowText, OrvikTheme::accent(store_->companion().mood()).resolve(*this));
    mood_->setPalette(palette);
}

void PetView::refreshApproval() {
    const std::optional<PermRequest> request =
        store_ != nullptr ? store_->monitor().pendingApproval() : std::nullopt;
    card_->setVisible(request.has_value());
    if (request) {
        cardTitle_->setText(QStringLiteral("要批准 ") + request->tool + QStringLiteral(" 吗？"));
        cardSummary_->setText(request->summary);
    }
}

void PetView::answer(bool allow) {
    if (store_ != nullptr) {
        store_->answerApproval(allow);
    }
}

void PetView::showEvent(QShowEvent* event) {
    // The mood colour depends on the palette in force, which may have changed while the view was hidden.
    refreshHeader();
    QWidget::showEvent(event);
}

}  // namespace orvik
