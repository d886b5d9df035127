#include "panel/ApprovalCard.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include "core/VisibleText.h"
#include "platform/SymbolIcons.h"
#include "store/PetStore.h"

namespace orvik {

namespace {

constexpr int kSummaryLines = 3;

// Joins the characters on either side, so no line breaks between them; it draws nothing.
constexpr QChar kWordJoiner(0x2060);

// One line of the summary's font as its text layout stacks them: leading included, rounded up to whole
// pixels, which QFontMetrics::lineSpacing() may round the other way.
int fontLineHeight(const QFont& font) {
    QTextLayout probe(QStringLiteral("M"), font);
    probe.beginLayout();
    QTextLine line = probe.createLine();
    line.setLeadingIncluded(true);
    probe.endLayout();
    return qCeil(line.height());
}

// A command read as options and words, where "--no-audit" is one word: a line may break only after a space,
// so a word joiner goes to every other place where a line could break. A word wider than the line still
// breaks anywhere, without a hyphen added. The text holds no joiner of its own: VisibleText shows every
// invisible format character by its code point.
QString breakOnlyAtSpaces(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    QString joined;
    joined.reserve(text.size() + text.size() / 8);
    qsizetype from = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < text.size(); at = finder.toNextBoundary()) {
        if (!text.at(at - 1).isSpace()) {
            joined += QStringView(text).sliced(from, at - from);
            joined += kWordJoiner;
            from = at;
        }
    }
    joined += QStringView(text).sliced(from);
    return joined;
}

// Colour emoji cost Qt's layout far more than letters (each one's picture is decoded to measure it, again
// for each line): a summary shows at most this many of them, and what follows as it shows a text longer than
// kShownChars.
constexpr qsizetype kShownPictographs = 256;

// How many characters (code points) of the summary are shown: ApprovalCard::kShownChars, or fewer when an
// earlier part holds kShownPictographs pictographs.
qsizetype shownLength(const QString& text) {
    qsizetype chars = 0;
    qsizetype pictographs = 0;
    for (qsizetype i = 0; i < text.size() && chars < ApprovalCard::kShownChars; ++i, ++chars) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const bool pictograph = c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF);
        if (pictograph && ++pictographs > kShownPictographs) {
            break;
        }
    }
    return chars;
}

}  // namespace

// The summary's box: a read-only command that wraps at spaces only, exactly its first lines tall as they are
// laid out at its width. A line drawn with a fallback font (Chinese in a Latin font, an emoji) is taller than
// a line of the box's own font, so the height comes from the lines themselves. A selection is copied without
// the joiners.
class CommandView : public QPlainTextEdit {
public:
    explicit CommandView(QWidget* parent) : QPlainTextEdit(parent) {}

    void setCommand(const QString& text) {
        setPlainText(breakOnlyAtSpaces(text));
        fitLines();
    }

    // Exactly the first lines and the document's margins around them: a pixel more shows the top of the next.
    void fitLines() {
        const QTextDocument* text = document();
        QAbstractTextDocumentLayout* layout = text->documentLayout();
        qreal height = 0;
        int missing = kSummaryLines;
        for (QTextBlock block = text->firstBlock(); block.isValid() && missing > 0; block = block.next()) {
            (void)layout->blockBoundingRect(block);  // lays the block out at the box's width
            const QTextLayout* lines = block.layout();
            for (int i = 0; i < lines->lineCount() && missing > 0; ++i, --missing) {
                height += lines->lineAt(i).height();
            }
        }
        height += missing * fontLineHeight(font());
        setFixedHeight(qRound(height) + 2 * qCeil(text->documentMargin()) + 2 * frameWidth());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);  // lays the text out at the new width first
        fitLines();
    }

    QMimeData* createMimeDataFromSelection() const override {
        auto* data = new QMimeData;
        data->setText(textCursor().selection().toPlainText().remove(kWordJoiner));
        return data;
    }
};

namespace {

QString buttonStyle(const QColor& text, const QColor& fill, const QColor& border) {
    return QStringLiteral(
               "QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 5px; "
               "padding: 2px 12px; } QPushButton:pressed { background: %3; }")
        .arg(PanelStyle::css(text), PanelStyle::css(fill), PanelStyle::css(border));
}

}  // namespace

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

    summary_ = new CommandView(this);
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
    extent_ = PanelStyle::plainLabel(this, QStringLiteral("approvalExtent"));
    extent_->setWordWrap(true);
    column->addWidget(extent_);
    cutNote_ = PanelStyle::plainLabel(this, QStringLiteral("approvalCut"));
    cutNote_->setWordWrap(true);
    column->addWidget(cutNote_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    copy_ = new QPushButton(QStringLiteral("复制全文"), this);
    deny_ = new QPushButton(QStringLiteral("拒绝"), this);
    allow_ = new QPushButton(QStringLiteral("批准"), this);
    // Return must never approve a call: no button is a default.
    for (QPushButton* button : {copy_, deny_, allow_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setCursor(Qt::PointingHandCursor);
    }
    buttons->addWidget(deny_);
    buttons->addStretch(1);
    buttons->addWidget(copy_);
    buttons->addWidget(allow_);
    column->addLayout(buttons);

    connect(copy_, &QPushButton::clicked, this, [this] {
        if (shown_) {
            QGuiApplication::clipboard()->setText(shown_->summary);
        }
    });
    connect(deny_, &QPushButton::clicked, this, [this] { answer(false); });
    connect(allow_, &QPushButton::clicked, this, [this] { answer(true); });
    setRequests({});
}

void ApprovalCard::setRequests(const QList<PermRequest>& waiting) {
    waiting_ = int(waiting.size());
    queue_->setText(QStringLiteral("还有 %1 个请求在等，先看最早的").arg(waiting_ - 1));
    queue_->setVisible(waiting_ > 1);
    const std::optional<PermRequest> oldest =
        waiting.isEmpty() ? std::nullopt : std::optional(waiting.first());
    if (oldest == shown_ && oldest) {
        return;
    }
    shown_ = oldest;
    if (!shown_) {
        title_->clear();
        summary_->clear();
        extent_->clear();
        cutNote_->hide();
        copy_->hide();
        return;
    }
    const PermRequest& request = *shown_;
    title_->setText(QStringLiteral("要批准 ") + request.tool + QStringLiteral(" 吗？"));
    const qsizetype shownChars = shownLength(request.summary);
    const VisibleText::Shown text = VisibleText::of(request.summary, shownChars);
    summary_->setCommand(text.text);
    summary_->verticalScrollBar()->setValue(0);
    // How much there is, so a tail far below the first lines is not missed.
    const qsizetype chars = request.summary.toUcs4().size();
    QString extent =
        QStringLiteral("共 %1 行 · %2 个字符").arg(request.summary.count(QLatin1Char('\n')) + 1).arg(chars);
    if (text.cut) {
        extent += QStringLiteral("，这里只显示前 %1 个，全文可复制查看").arg(shownChars);
    }
    extent_->setText(extent);
    copy_->setVisible(text.cut);
    cutNote_->setVisible(request.cut);
    if (request.cut) {
        QString why = QStringLiteral("⚠ 内容太长，只收到了前 %1 个字符").arg(chars);
        if (request.wholeChars > 0) {
            why += QStringLiteral("（全长 %1 个字符）").arg(request.wholeChars);
        }
        why += QStringLiteral("，后面的部分看不到。");
        if (!request.digest.isEmpty()) {
            why += QStringLiteral(" SHA-256 ") + request.digest.left(16) + QStringLiteral("…");
        }
        cutNote_->setText(why);
    }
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
    extent_->setFont(PanelStyle::font(10));
    PanelStyle::setTextColor(extent_, PanelStyle::resolve(Color::foam(), *this, 0.6));
    cutNote_->setFont(PanelStyle::font(10, QFont::DemiBold));
    PanelStyle::setTextColor(cutNote_, PanelStyle::resolve(PanelStyle::systemRed(), *this));

    summary_->setFont(PanelStyle::font(11));
    QPalette palette = summary_->palette();
    palette.setColor(QPalette::Text, PanelStyle::resolve(Color::foam(), *this, 0.8));
    palette.setColor(QPalette::Base, Qt::transparent);
    summary_->setPalette(palette);
    PanelStyle::styleScrollBar(summary_->verticalScrollBar(), *this);
    summary_->fitLines();

    const QFont buttonFont = PanelStyle::font(11, QFont::Medium);
    const QColor red = PanelStyle::resolve(PanelStyle::systemRed(), *this);
    QColor redFill = red;
    redFill.setAlphaF(0.12f);
    copy_->setFont(buttonFont);
    copy_->setStyleSheet(buttonStyle(PanelStyle::resolve(Color::foam(), *this),
                                     PanelStyle::resolve(Color::foam(), *this, 0.08),
                                     PanelStyle::resolve(Color::foam(), *this, 0.3)));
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
