/*
 * Holds the controls under the studio's chat and keeps them in step with the session and the
 * store's creation state. The constructor builds the whole stack once and ties the change signals
 * to refresh(), which works out afresh what is shown, enabled and written, whatever the change
 * was. Clicks and typing go the other way, into the session, whose signals lead back to refresh().
 * The input text travels in both directions, so each side compares before it writes; that stops
 * the loop.
 */
#include "studio/PetStudioFooter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <functional>

#include "platform/Clock.h"
#include "store/PetStore.h"
#include "studio/PetStudioApprovalPanel.h"
#include "studio/PetStudioBirthPanel.h"
#include "studio/PetStudioCard.h"
#include "studio/PetStudioProgressPanel.h"
#include "studio/PetStudioSession.h"
#include "studio/PetStudioStyleSlot.h"
#include "ui/ClampedLabel.h"
#include "ui/DiscardLater.h"
#include "ui/PanelStyle.h"

namespace orvik {

using namespace std::chrono_literals;
using namespace PanelStyle;

namespace {

// With clicks at 0 s and 1.5 s, the button's usual text returns at 2 s, half a second after the
// second click.
constexpr auto kCopiedFor = 2s;

// A failed run counts as chat, so the user can type on and start again from the same draft.
bool isChatPhase(PetStudioPhase phase) {
    return phase == PetStudioPhase::chatting || phase == PetStudioPhase::ready ||
           phase == PetStudioPhase::failed;
}

}  // namespace

// The reply field: one to four lines high as the text grows; Return sends, Shift+Return starts a new line.
class PetStudioFooter::InputField : public QPlainTextEdit {
public:
    explicit InputField(QWidget* parent) : QPlainTextEdit(parent) {
        setObjectName(QStringLiteral("input"));
        setFont(sized(13));
        // Tab moves on to the next control instead of putting a tab character into the reply.
        setTabChangesFocus(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fitHeight(); });
        fitHeight();
    }

    // Set by the footer. While it is empty, Return is swallowed without any effect.
    std::function<void()> onSubmit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Key_Enter is the key on the number pad; it sends as Return does.
        const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (returnKey && !(event->modifiers() & Qt::ShiftModifier)) {
            if (onSubmit) {
                onSubmit();
            }
            // The base class is not called, as it would put a line break into the text that was
            // just sent.
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        // A new width wraps the text differently, so the number of lines may change without any
        // edit.
        fitHeight();
    }

private:
    // Counts lines as laid out, not paragraphs, since one paragraph may wrap over several lines: a
    // paragraph wrapped to three lines and an empty one make four.
    void fitHeight() {
        int lines = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            // A block without a finished layout can report no lines; it still takes up one.
            lines += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
        }
        // Decided on the true count, before it is clamped: at five lines the field stays four
        // lines high and may scroll.
        setVerticalScrollBarPolicy(lines > 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        lines = std::clamp(lines, 1, 4);
        // With a line spacing of 16, a document margin of 4 and a frame of 1, three lines take 48
        // + 8 + 2 + 2 = 60 pixels.
        const int margins = int(2 * document()->documentMargin()) + 2 * frameWidth() + 2;
        const int height = lines * fontMetrics().lineSpacing() + margins;
        // Setting the height causes a resize, which calls this method again; the comparison ends
        // that round.
        if (height != this->height()) {
            setFixedHeight(height);
        }
    }
};

// The start button of a new pet: a wand, the title, and a chevron on an accent gradient, as wide as the
// footer.
class PetStudioFooter::GenerateButton : public QPushButton {
public:
    explicit GenerateButton(QWidget* parent) : QPushButton(parent) {
        setObjectName(QStringLiteral("generate"));
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 9, 12, 9);
        row->addWidget(
            symbolLabel(QStringLiteral("wand.and.stars"), Qt::white, sized(13, QFont::DemiBold), this));
        title = textLabel(QString(), sized(13, QFont::DemiBold), Qt::white, this);
        title->setObjectName(QStringLiteral("generateTitle"));
        row->addWidget(title);
        row->addStretch(1);
        QColor chevron(Qt::white);
        chevron.setAlphaF(0.7f);
        row->addWidget(
            symbolLabel(QStringLiteral("chevron.right"), chevron, sized(11, QFont::DemiBold), this));
        // Presses on the icons or the title must land on the button. This runs after the labels
        // are added, because findChildren() sees only those that exist by now.
        for (QWidget* child : findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }

    // The button's own text is empty, as the title is a label, so the size has to come from the
    // layout; QPushButton's own hint would not count the labels.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

    QLabel* title = nullptr;

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The opacity applies to the gradient alone; the labels are child widgets and paint
        // themselves at full strength.
        painter.setOpacity(isEnabled() ? (isDown() ? 0.85 : 1.0) : 0.45);
        QLinearGradient fill(QPointF(0, 0), QPointF(width(), 0));
        fill.setColorAt(0, accent(*this));
        fill.setColorAt(1, accent(*this, 0.72));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// Keeps a fixed order and leaves out empty fields: a draft with only a name and a style gives the
// style chip, then the name chip. The personality chip falls back to the character text, so an
// existing pet's finished text has a chip as well.
QList<PetStudioFooter::Chip> PetStudioFooter::chips(const PetStudioDraft& draft) {
    const QList<Chip> all{
        {QStringLiteral("paintbrush"), draft.style, systemPurple()},
        {QStringLiteral("tshirt"), draft.outfit, systemTeal()},
        {QStringLiteral("theatermasks"), draft.personality.isEmpty() ? draft.character : draft.personality,
         systemOrange()},
        {QStringLiteral("figure.run"), draft.actionWishes, systemBlue()},
        {QStringLiteral("tag"), draft.name, systemPink()},
        {QStringLiteral("plus.bubble"), draft.extra, systemGray()},
    };
    QList<Chip> shown;
    for (const Chip& chip : all) {
        if (!chip.text.isEmpty()) {
            shown << chip;
        }
    }
    return shown;
}

std::optional<QString> PetStudioFooter::errorBoxText(PetStudioPhase phase,
                                                     const std::optional<QString>& errorText,
                                                     const std::optional<QString>& genError) {
    // The session's own error goes before the one from generation when both are set.
    const std::optional<QString> text = errorText ? errorText : genError;
    if (!text) {
        return std::nullopt;
    }
    // While generating, an error in the session alone stays hidden; the box appears only once
    // generation reports one. If both are set by then, the text is still the session's.
    if (phase == PetStudioPhase::generating && !genError) {
        return std::nullopt;
    }
    return text;
}

// The picture preview takes typing although it is not a chat phase, so the input can be live while
// the chips and the generate button are hidden.
bool PetStudioFooter::canType(bool busy, PetStudioPhase phase) {
    return !busy && (isChatPhase(phase) || phase == PetStudioPhase::previewImage);
}

PetStudioFooter::PetStudioFooter(PetStudioSession& session, PetStore& store, QWidget* parent)
    : QWidget(parent), session_(session), store_(store) {
    setObjectName(QStringLiteral("studioFooter"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    // 1. The notice strip.
    notice_ = new PetStudioCard([](const QWidget& w) { return resolve(systemOrange(), w, 0.10); }, 9, this);
    notice_->setObjectName(QStringLiteral("noticeStrip"));
    {
        auto* row = new QHBoxLayout(notice_);
        row->setContentsMargins(9, 9, 9, 9);
        row->setSpacing(6);
        row->addWidget(symbolLabel(QStringLiteral("arrow.uturn.backward.circle.fill"),
                                   resolve(systemOrange(), *this), sized(11.5), notice_),
                       0, Qt::AlignTop);
        noticeText_ = textLabel(QString(), sized(11.5), primary(*this), notice_);
        noticeText_->setObjectName(QStringLiteral("noticeText"));
        noticeText_->setWordWrap(true);
        row->addWidget(noticeText_, 1, Qt::AlignTop);
        noticeClose_ = new QToolButton(notice_);
        noticeClose_->setObjectName(QStringLiteral("noticeClose"));
        noticeClose_->setAutoRaise(true);
        noticeClose_->setCursor(Qt::PointingHandCursor);
        noticeClose_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        const QPixmap cross = symbol(QStringLiteral("xmark"), secondary(*this), sized(9), *this);
        noticeClose_->setIcon(QIcon(cross));
        noticeClose_->setIconSize(cross.deviceIndependentSize().toSize());
        row->addWidget(noticeClose_, 0, Qt::AlignTop);
        // Clears the text in the session rather than hiding the strip: the next refresh() would
        // bring it back as long as the session still had a notice.
        connect(noticeClose_, &QToolButton::clicked, this, [this] { session_.setNoticeText(std::nullopt); });
    }
    column->addWidget(notice_);

    // 2. The error box.
    errorBox_ = new PetStudioCard([](const QWidget& w) { return resolve(systemRed(), w, 0.06); }, 9, this);
    errorBox_->setObjectName(QStringLiteral("errorBox"));
    {
        auto* box = new QVBoxLayout(errorBox_);
        box->setContentsMargins(9, 9, 9, 9);
        box->setSpacing(5);
        errorText_ = new ClampedLabel(8, errorBox_);
        errorText_->setObjectName(QStringLiteral("errorText"));
        errorText_->setFont(sized(11));
        errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        PanelStyle::setTextColor(errorText_, resolve(systemRed(), *this));
        box->addWidget(errorText_);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        copy_ = new QPushButton(errorBox_);
        copy_->setObjectName(QStringLiteral("copyDiagnostics"));
        row->addWidget(copy_);
        row->addWidget(
            textLabel(QStringLiteral("把它发给我们，不用你描述现象"), sized(10), secondary(*this), errorBox_),
            1);
        box->addLayout(row);
        connect(copy_, &QPushButton::clicked, this, &PetStudioFooter::copyDiagnostics);
    }
    column->addWidget(errorBox_);

    // 3.-5. The approval panel, the progress panel and the style slot.
    approval_ = new PetStudioApprovalPanel(store_, this);
    column->addWidget(approval_);
    // Reads its progress straight from the creation state; the footer decides when it is visible.
    progress_ = new PetStudioProgressPanel(store_.creation(), this);
    column->addWidget(progress_);
    styleSlot_ = new PetStudioStyleSlot(session_, this);
    column->addWidget(styleSlot_);

    // 6. The draft chips: a strip that scrolls sideways without scroll bars.
    auto* chipScroll = new QScrollArea(this);
    chipScroll->setObjectName(QStringLiteral("chips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setWidgetResizable(true);
    chipScroll->viewport()->setAutoFillBackground(false);
    // Kept as a plain widget for showing and hiding, but showChips() casts it back, so it must
    // remain a QScrollArea.
    chipRow_ = chipScroll;
    column->addWidget(chipRow_);

    // 7. The generate button, 8. the apply button.
    generate_ = new GenerateButton(this);
    generateTitle_ = generate_->title;
    // The apply button below makes the same call. refresh() shows this one only when creating and
    // the other only when editing, so they are never on screen together.
    connect(generate_, &QPushButton::clicked, this, [this] { session_.confirmAndRun(); });
    column->addWidget(generate_);
    apply_ = new QPushButton(kApply, this);
    apply_->setObjectName(QStringLiteral("apply"));
    makeProminent(apply_, sized(12, QFont::DemiBold), QStringLiteral("checkmark.seal"));
    apply_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(apply_, &QPushButton::clicked, this, [this] { session_.confirmAndRun(); });
    column->addWidget(apply_);

    // 9. The input row.
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        input_ = new InputField(this);
        // Return does not go through the send button's check for text, so sendUser() can be
        // reached with an empty input.
        input_->onSubmit = [this] { session_.sendUser(); };
        connect(input_, &QPlainTextEdit::textChanged, this, [this] {
            // When refresh() writes the session's text into the field, this signal fires too; the
            // texts are equal by then and nothing is sent back.
            if (input_->toPlainText() != session_.input()) {
                session_.setInput(input_->toPlainText());
            }
        });
        row->addWidget(input_, 1, Qt::AlignVCenter);
        send_ = new QPushButton(QStringLiteral("发送"), this);
        send_->setObjectName(QStringLiteral("send"));
        makeStandard(send_, sized(13));
        connect(send_, &QPushButton::clicked, this, [this] { session_.sendUser(); });
        row->addWidget(send_, 0, Qt::AlignVCenter);
        column->addLayout(row);
    }

    // 10. The birth panel.
    birth_ = new PetStudioBirthPanel(session_, this);
    column->addWidget(birth_);

    // refresh() reads these values, so a new one it comes to depend on needs its signal in this
    // list, or the footer shows old state until something else changes. One user action may raise
    // several of them, which is why refresh() has to bear being run repeatedly.
    for (auto signal : {&PetStudioSession::modeChanged, &PetStudioSession::phaseChanged,
                        &PetStudioSession::draftChanged, &PetStudioSession::inputChanged,
                        &PetStudioSession::busyChanged, &PetStudioSession::errorTextChanged,
                        &PetStudioSession::noticeTextChanged, &PetStudioSession::messagesChanged,
                        &PetStudioSession::sourceImagePathChanged, &PetStudioSession::styleOptionsChanged,
                        &PetStudioSession::styleSubjectChanged, &PetStudioSession::stylesLoadingChanged,
                        &PetStudioSession::styleErrorChanged, &PetStudioSession::pickedStyleChanged}) {
        connect(&session_, signal, this, &PetStudioFooter::refresh);
    }
    CreationState& creation = store_.creation();
    for (auto signal : {&CreationState::awaitingImageApprovalChanged, &CreationState::previewStyledChanged,
                        &CreationState::genProgressChanged, &CreationState::genFractionChanged,
                        &CreationState::genCompletedSetsChanged, &CreationState::genErrorChanged}) {
        connect(&creation, signal, this, &PetStudioFooter::refresh);
    }
    // Gives the copy button its first text and icon; it was created with neither.
    setCopied(false);
    // Signals report only later changes, so the state at the start has to be read once here.
    refresh();
}

PetStudioFooter::~PetStudioFooter() = default;

// Defined here because GenerateButton is a complete type only in this file, and the conversion to
// QPushButton needs that.
QPushButton* PetStudioFooter::generateButton() const {
    return generate_;
}

QPlainTextEdit* PetStudioFooter::inputField() const {
    return input_;
}

QList<std::pair<QString, QString>> PetStudioFooter::shownChips() const {
    // isHidden() tests the strip's own flag, so the answer is right even before the window is
    // shown, when isVisible() would be false.
    return chipRow_->isHidden() ? QList<std::pair<QString, QString>>() : shownChips_;
}

void PetStudioFooter::refresh() {
    const PetStudioPhase phase = session_.phase();
    const bool create = session_.mode() == PetStudioMode::create;
    const bool busy = session_.busy();
    const bool awaiting = store_.creation().awaitingImageApproval();

    notice_->setVisible(session_.noticeText().has_value());
    noticeText_->setText(session_.noticeText().value_or(QString()));

    const std::optional<QString> error =
        errorBoxText(phase, session_.errorText(), store_.creation().genError());
    errorBox_->setVisible(error.has_value());
    errorText_->setFullText(error.value_or(QString()));

    // The approval panel decides its own visibility, as it also depends on the image file.
    approval_->refresh();
    // The job is still in its generating phase while it waits for the user's verdict, so progress
    // has to make way for the approval panel explicitly.
    progress_->setVisible(phase == PetStudioPhase::generating && !awaiting);
    progress_->refresh();
    styleSlot_->refresh();

    const QList<Chip> list = chips(session_.draft());
    // The chips are brought up to date even while the strip is hidden; an unchanged list costs
    // only a comparison.
    showChips(list);
    chipRow_->setVisible(create && isChatPhase(phase) && !list.isEmpty());

    // Without enough in the draft this button is absent, while a running guide turn only greys it
    // out. The apply button differs: it stays in place and is disabled in both cases.
    generate_->setVisible(create && session_.canGenerateNow() && isChatPhase(phase) && !awaiting);
    generate_->setEnabled(!busy);
    generateTitle_->setText(phase == PetStudioPhase::failed ? kRegenerate : kGenerate);
    apply_->setVisible(!create && (phase == PetStudioPhase::ready || phase == PetStudioPhase::chatting));
    apply_->setEnabled(!busy && session_.canGenerateNow());

    const bool typing = canType(busy, phase);
    input_->setEnabled(typing);
    input_->setPlaceholderText(phase == PetStudioPhase::needImage ? kNeedImagePlaceholder
                                                                  : kInputPlaceholder);
    // Written only when different: setPlainText() drops the undo history and moves the cursor to
    // the start, which would disturb the user at every refresh while typing. After a real change
    // the cursor goes to the end, ready for more text.
    if (input_->toPlainText() != session_.input()) {
        input_->setPlainText(session_.input());
        input_->moveCursor(QTextCursor::End);
    }
    // Blank text counts as empty, so a reply of spaces leaves the button disabled.
    send_->setEnabled(typing && !session_.input().trimmed().isEmpty());

    birth_->refresh();
}

// Rebuilds the whole strip when the chips differ from those on show, and otherwise leaves the
// widgets and their scroll position alone. Colours are not compared, because chips() ties each
// symbol to one colour.
void PetStudioFooter::showChips(const QList<Chip>& chips) {
    QList<std::pair<QString, QString>> shown;
    for (const Chip& chip : chips) {
        shown.append({chip.symbol, chip.text});
    }
    // An empty list equals the initial shownChips_, so the first call is told apart by the strip
    // that does not exist yet.
    if (shown == shownChips_ && chipStrip_ != nullptr) {
        return;
    }
    shownChips_ = shown;
    auto* scroll = static_cast<QScrollArea*>(chipRow_);
    auto* strip = new QWidget(scroll);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (const Chip& chip : chips) {
        // Copied so that the fill function can hold it by value: the card paints long after this
        // list is gone.
        const Color color = chip.color;
        auto* capsule =
            new PetStudioCard([color](const QWidget& w) { return resolve(color, w, 0.12); }, 11, strip);
        capsule->setObjectName(chip.symbol);
        auto* inner = new QHBoxLayout(capsule);
        inner->setContentsMargins(8, 4, 8, 4);
        inner->setSpacing(4);
        inner->addWidget(symbolLabel(chip.symbol, resolve(color, *this), sized(9, QFont::DemiBold), capsule));
        inner->addWidget(textLabel(chip.text, sized(10.5), resolve(color, *this), capsule));
        row->addWidget(capsule, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    // setWidget() deletes the widget it replaces at once, so the old strip is taken out first and
    // handed to discardLater().
    if (QWidget* old = scroll->takeWidget()) {
        discardLater(old);
    }
    scroll->setWidget(strip);
    chipStrip_ = strip;
    // With both scroll bars off, the area has to be exactly as high as its chips.
    scroll->setFixedHeight(strip->sizeHint().height());
}

void PetStudioFooter::copyDiagnostics() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The text is put together at the click, so it describes the session and the store as they are
    // at that moment.
    clipboard->setText(session_.diagnosticsText(store_));
    setCopied(true);
    // Every click starts its own countdown; the first to end takes the confirmation away.
    Clock::shared().singleShot(kCopiedFor, this, [this] { setCopied(false); });
}

void PetStudioFooter::setCopied(bool copied) {
    copiedDiag_ = copied;
    copy_->setText(copied ? kCopied : kCopy);
    // The icon is part of the button's style, so the style is applied again each time the state
    // changes.
    makeStandard(copy_, sized(11), copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
}

}  // namespace orvik
