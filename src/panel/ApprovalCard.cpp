#include "panel/ApprovalCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/SymbolIcons.h"
#include "store/PetStore.h"

namespace orvik {

namespace {

constexpr int kSummaryLines = 3;

// Invisible characters that change how the rest of a line reads (bidirectional overrides and isolates,
// zero-width marks): a command must not look different from what runs.
bool isInvisibleFormat(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) ||
           c == 0xFEFF || c == 0x00AD || c == 0x061C || c == 0x180E;
}

QString codePoint(char32_t c) {
    return QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

QString buttonStyle(const QColor& text, const QColor& fill, const QColor& border) {
    return QStringLiteral(
               "QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 5px; "
               "padding: 2px 12px; } QPushButton:pressed { background: %3; }")
        .arg(PanelStyle::css(text), PanelStyle::css(fill), PanelStyle::css(border));
}

}  // namespace

QString ApprovalCard::visibleText(const QString& summary) {
    QString out;
    const QList<uint> codePoints = summary.toUcs4();
    for (qsizetype i = 0; i < codePoints.size(); ++i) {
        const char32_t c = codePoints[i];
        if (c == U'\n') {
            out += QStringLiteral("⏎\n");
        } else if (c == U'\t') {
            out += QStringLiteral("⇥");
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
                   isInvisibleFormat(c)) {
            // Named by code point: every font can show that, and it cannot pass for a character of the
            // command.
            out += codePoint(c);
        } else {
            const char32_t one[] = {c};
            out += QString::fromUcs4(one, 1);
        }
    }
    // The hook sends only the first characters of a long call, without saying so.
    if (codePoints.size() >= kHookSummaryLimit) {
        out += QStringLiteral("\n…（后面可能还有内容没显示出来）");
    }
    return out;
}

ApprovalCard::ApprovalCard(PetStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("approvalCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(9, 9, 9, 9);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    icon_ = new QLabel(this);
    title_ = PanelStyle::plainLabel(this, QStringLiteral("approvalTitle"));
    title_->setWordWrap(true);
    header->addWidget(icon_, 0, Qt::AlignVCenter);
    header->addWidget(title_, 1);
    column->addLayout(header);

    queue_ = PanelStyle::plainLabel(this, QStringLiteral("approvalQueue"));
    column->addWidget(queue_);

    summary_ = new QPlainTextEdit(this);
    summary_->setObjectName(QStringLiteral("approvalSummary"));
    summary_->setReadOnly(true);
    summary_->setFrameShape(QFrame::NoFrame);
    summary_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    summary_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    summary_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    summary_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    summary_->viewport()->setAutoFillBackground(false);
    summary_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    summary_->document()->setDocumentMargin(0);
    column->addWidget(summary_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    deny_ = new QPushButton(QStringLiteral("拒绝"), this);
    allow_ = new QPushButton(QStringLiteral("批准"), this);
    // Return must never approve a call: no button is a default.
    for (QPushButton* button : {deny_, allow_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setCursor(Qt::PointingHandCursor);
    }
    buttons->addWidget(deny_);
    buttons->addStretch(1);
    buttons->addWidget(allow_);
    column->addLayout(buttons);

    connect(deny_, &QPushButton::clicked, this, [this] { answer(false); });
    connect(allow_, &QPushButton::clicked, this, [this] { answer(true); });
    setRequests({});
}

void ApprovalCard::setRequests(const QList<PermRequest>& waiting) {
    waiting_ = int(waiting.size());
    shown_ = waiting.isEmpty() ? std::nullopt : std::optional(waiting.first());
    if (!shown_) {
        title_->clear();
        summary_->clear();
        queue_->hide();
        return;
    }
    title_->setText(QStringLiteral("要批准 ") + shown_->tool + QStringLiteral(" 吗？"));
    summary_->setPlainText(visibleText(shown_->summary));
    summary_->verticalScrollBar()->setValue(0);
    queue_->setText(QStringLiteral("还有 %1 个请求在等，先看最早的").arg(waiting_ - 1));
    queue_->setVisible(waiting_ > 1);
}

void ApprovalCard::answer(bool allow) {
    if (store_ != nullptr && shown_) {
        store_->answerApproval(shown_->id, allow);
    }
}

void ApprovalCard::restyle() {
    const QColor orange = PanelStyle::resolve(PanelStyle::systemOrange(), *this);
    icon_->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.shield.fill"), orange,
                                         PanelStyle::scaled(12), devicePixelRatioF()));
    title_->setFont(PanelStyle::font(12, QFont::DemiBold));
    PanelStyle::setTextColor(title_, PanelStyle::resolve(Color::foam(), *this));
    queue_->setFont(PanelStyle::font(10));
    PanelStyle::setTextColor(queue_, PanelStyle::resolve(Color::foam(), *this, 0.6));

    summary_->setFont(PanelStyle::font(11));
    QPalette palette = summary_->palette();
    palette.setColor(QPalette::Text, PanelStyle::resolve(Color::foam(), *this, 0.8));
    palette.setColor(QPalette::Base, Qt::transparent);
    summary_->setPalette(palette);
    PanelStyle::styleScrollBar(summary_->verticalScrollBar(), *this);
    const int line = QFontMetrics(summary_->font()).lineSpacing();
    summary_->setFixedHeight(kSummaryLines * line + 4);

    const QFont buttonFont = PanelStyle::font(11, QFont::Medium);
    const QColor red = PanelStyle::resolve(PanelStyle::systemRed(), *this);
    QColor redFill = red;
    redFill.setAlphaF(0.12f);
    deny_->setFont(buttonFont);
    deny_->setStyleSheet(buttonStyle(red, redFill, QColor(red.red(), red.green(), red.blue(), 90)));
    const QColor theme = PanelStyle::resolve(PanelStyle::theme(), *this);
    const QColor ink = PanelStyle::resolve(Color::abyss(), *this);
    allow_->setFont(buttonFont);
    allow_->setStyleSheet(buttonStyle(ink, theme, theme.darker(120)));
    update();
}

void ApprovalCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PanelStyle::paintCard(painter, QRectF(rect()),
                          PanelStyle::resolve(PanelStyle::systemOrange(), *this, 0.12), 8,
                          PanelStyle::resolve(PanelStyle::systemOrange(), *this, 0.5), 1);
}

}  // namespace orvik
