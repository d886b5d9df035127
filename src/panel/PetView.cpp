#include "panel/PetView.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "companion/LocalBrain.h"
#include "core/OrvikTheme.h"
#include "core/Setting.h"
#include "core/VisibleText.h"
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
    column->addLayout(header);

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
    cardTitle_->setWordWrap(true);
    cardQueue_ = plainLabel(card_);
    cardQueue_->setObjectName(QStringLiteral("approvalQueue"));
    cardQueue_->setFont(sized(font(), 10));
    cardSummary_ = new QPlainTextEdit(card_);
    cardSummary_->setObjectName(QStringLiteral("approvalSummary"));
    cardSummary_->setReadOnly(true);
    cardSummary_->setFont(sized(font(), 11));
    cardSummary_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    cardSummary_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    cardSummary_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cardSummary_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cardSummary_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    cardSummary_->setFixedHeight(6 * QFontMetrics(cardSummary_->font()).lineSpacing() + 8);
    cardExtent_ = plainLabel(card_);
    cardExtent_->setObjectName(QStringLiteral("approvalExtent"));
    cardExtent_->setFont(sized(font(), 10));
    cardExtent_->setWordWrap(true);
    cardCut_ = plainLabel(card_);
    cardCut_->setObjectName(QStringLiteral("approvalCut"));
    cardCut_->setFont(sized(font(), 10, QFont::DemiBold));
    cardCut_->setWordWrap(true);
    cardCut_->setStyleSheet(QStringLiteral("color: rgb(255, 69, 58);"));
    copy_ = new QPushButton(QStringLiteral("复制全文"), card_);
    deny_ = new QPushButton(QStringLiteral("拒绝"), card_);
    allow_ = new QPushButton(QStringLiteral("批准"), card_);
    // Return must never approve a call: no button is a default.
    for (QPushButton* button : {copy_, deny_, allow_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(deny_);
    buttons->addStretch(1);
    buttons->addWidget(copy_);
    buttons->addWidget(allow_);
    cardColumn->addWidget(cardTitle_);
    cardColumn->addWidget(cardQueue_);
    cardColumn->addWidget(cardSummary_);
    cardColumn->addWidget(cardExtent_);
    cardColumn->addWidget(cardCut_);
    cardColumn->addLayout(buttons);
    column->addWidget(card_);
    column->addStretch(1);

    connect(copy_, &QPushButton::clicked, this, [this] {
        if (shown_) {
            QGuiApplication::clipboard()->setText(shown_->summary);
        }
    });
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
    const QList<PermRequest> waiting =
        store_ != nullptr ? store_->monitor().pendingApprovals() : QList<PermRequest>{};
    const std::optional<PermRequest> oldest =
        waiting.isEmpty() ? std::nullopt : std::optional(waiting.first());
    card_->setVisible(oldest.has_value());
    cardQueue_->setVisible(waiting.size() > 1);
    cardQueue_->setText(QStringLiteral("还有 %1 个请求在等，先看最早的").arg(waiting.size() - 1));
    if (oldest == shown_) {
        return;  // the same request: keep where the user scrolled to
    }
    shown_ = oldest;
    if (!shown_) {
        cardSummary_->clear();
        return;
    }
    const PermRequest& request = *shown_;
    cardTitle_->setText(QStringLiteral("要批准 ") + request.tool + QStringLiteral(" 吗？"));
    const VisibleText::Shown text = VisibleText::of(request.summary, kShownChars);
    cardSummary_->setPlainText(text.text);
    cardSummary_->verticalScrollBar()->setValue(0);
    const qsizetype chars = request.summary.toUcs4().size();
    QString extent =
        QStringLiteral("共 %1 行 · %2 个字符").arg(request.summary.count(QLatin1Char('\n')) + 1).arg(chars);
    if (text.cut) {
        extent += QStringLiteral("，这里只显示前 %1 个，全文可复制查看").arg(kShownChars);
    }
    cardExtent_->setText(extent);
    copy_->setVisible(text.cut);
    cardCut_->setVisible(request.cut);
    if (request.cut) {
        QString why = QStringLiteral("⚠ 内容太长，只收到了前 %1 个字符").arg(chars);
        if (request.wholeChars > 0) {
            why += QStringLiteral("（全长 %1 个字符）").arg(request.wholeChars);
        }
        why += QStringLiteral("，后面的部分看不到。");
        if (!request.digest.isEmpty()) {
            why += QStringLiteral(" SHA-256 ") + request.digest.left(16) + QStringLiteral("…");
        }
        cardCut_->setText(why);
    }
}

void PetView::answer(bool allow) {
    if (store_ != nullptr && shown_) {
        store_->answerApproval(shown_->id, allow);
    }
}

void PetView::showEvent(QShowEvent* event) {
    // The mood colour depends on the palette in force, which may have changed while the view was hidden.
    refreshHeader();
    QWidget::showEvent(event);
}

}  // namespace orvik
