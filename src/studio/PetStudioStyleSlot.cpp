/*
 * Shows the session's style suggestions, a loading line or an error line with a retry button, or
 * hides itself. The constructor builds the three areas once; refresh() reads the session, lets
 * variant() choose which one is visible and brings the option buttons up to date. Clicks go the
 * other way, into the session's pickStyle() and retryStyles(). The slot does not connect to the
 * session's change signals, so it shows the state as of the last refresh(), and it holds the
 * session by reference, so the session must outlive it.
 */
#include "studio/PetStudioStyleSlot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

#include "studio/PetStudioSession.h"
#include "ui/ClampedLabel.h"
#include "ui/PanelStyle.h"

namespace orvik {

using namespace PanelStyle;

namespace {

// The lowest score with a green hint: 4 is green, 3 is orange.
constexpr int kGoodMatting = 4;

// A one-line label that cuts text too wide for it with "…".
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

    void setFullText(const QString& text) {
        full_ = text;
        // The text comes from the style service: a tooltip would take markup in it as rich text.
        setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
        // The width may still be provisional here; resizeEvent() cuts the text again once the
        // layout has set the real one.
        refit();
    }
    const QString& fullText() const { return full_; }
    // A zero minimum width lets the layout make the label narrower than its present text.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    void refit() {
        QString line = full_;
        // The label has one line, so a line break in the text becomes a space before the text is
        // measured.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        setText(fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, width())));
    }
    QString full_;
};

ElidedLabel* elidedLabel(const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new ElidedLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // Ignored keeps the width independent of the text. Otherwise the cut text would change the
    // size hint, and with it the width that the text is cut to.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    PanelStyle::setTextColor(label, color);
    return label;
}

// The suggestions, scrolled when there are more than about three: as tall as the first three at most, and
// able to shrink to the first one when the window is short, so that an option is never squeezed into its
// neighbours. Each option keeps the height its width gives it.
class OptionList : public QScrollArea {
public:
    static constexpr int kShown = 3;

    explicit OptionList(QWidget* parent) : QScrollArea(parent) {
        setObjectName(QStringLiteral("styleOptions"));
        setFrameShape(QFrame::NoFrame);
        // The content takes the viewport's width, so options wrap to it and no horizontal
        // scrolling is needed.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        viewport()->setAutoFillBackground(false);
        auto* content = new QWidget(this);
        content->setAutoFillBackground(false);
        column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        setWidget(content);
    }

    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), heightOf(kShown)}; }
    // The layout may shrink the list to its first option; the rest is then reached by scrolling.
    QSize minimumSizeHint() const override { return {0, heightOf(1)}; }

    // The height of the first `count` options (all of them when there are fewer) at the width they get.
    int heightOf(int count) const {
        // The viewport can have no width before the first layout, and the height queries need a
        // positive one.
        const int width = std::max(1, viewport()->width());
        int height = 0;
        int shown = 0;
        for (int i = 0; i < column->count() && shown < count; ++i) {
            QWidget* option = column->itemAt(i)->widget();
            if (option == nullptr) {
                continue;
            }
            // Spacing counts only between options: heights of 40, 52 and 40 with a spacing of 5
            // add up to 40 + 57 + 45 = 142. An empty list gives 0.
            height +=
                (shown > 0 ? column->spacing() : 0) +
                (option->hasHeightForWidth() ? option->heightForWidth(width) : option->sizeHint().height());
            ++shown;
        }
        return height;
    }

    QVBoxLayout* column = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // The heights follow the width.
        updateGeometry();
    }
};

}  // namespace

// One suggestion: its name and matting hint, its blurb under them, on a rounded fill that is tinted while
// the option is the picked one.
class PetStudioStyleSlot::OptionButton : public QPushButton {
public:
    // The texts and the picked flag are taken over once and not updated later, so a changed option
    // needs a new button; showOptions() takes care of that. The parent supplies the colours and
    // must not be null.
    OptionButton(const PetStyleOption& option, bool picked, QWidget* parent)
        : QPushButton(parent), picked(picked) {
        setObjectName(QStringLiteral("styleOption"));
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(7, 7, 7, 7);
        column->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        QLabel* name = textLabel(option.name, sized(12, QFont::DemiBold), primary(*parent), this);
        name->setObjectName(QStringLiteral("optionName"));
        top->addWidget(name);
        const QColor hintColor =
            resolve(option.mattingScore < kGoodMatting ? systemOrange() : systemGreen(), *parent);
        ElidedLabel* hint = elidedLabel(sized(10), hintColor, this);
        hint->setObjectName(QStringLiteral("mattingHint"));
        hint->setFullText(option.mattingHint());
        top->addWidget(hint, 1);
        column->addLayout(top);
        // An option without a blurb gets no label for it, and so no empty space under its name.
        if (!option.blurb.isEmpty()) {
            auto* blurb = new ClampedLabel(2, this);
            blurb->setObjectName(QStringLiteral("blurb"));
            blurb->setFont(sized(10));
            PanelStyle::setTextColor(blurb, secondary(*parent));
            blurb->setFullText(option.blurb);
            column->addWidget(blurb);
        }
        // Lets mouse events over the labels reach the button itself. It runs last because it
        // covers only the children that exist by now.
        for (QWidget* child : findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }

    // The button's content is a layout, not its own text and icon, so the size functions ask the
    // layout. With the standard QPushButton sizes the blurb's wrapped lines would not count.
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        return hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return {0, layout()->minimumSize().height()}; }

    // Fixed for the button's life; showOptions() compares it with the session's pick to decide on
    // a rebuild.
    bool picked;

protected:
    // Does not call the base class, so the style's own button frame is not drawn and the labels
    // lie on this fill alone. The halved opacity of a disabled button applies to the fill only, as
    // the labels paint themselves: a picked fill of 0.16 comes out at 0.08.
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setOpacity(isEnabled() ? 1.0 : 0.5);
        painter.setBrush(picked ? accent(*this, 0.16) : primary(*this, 0.05));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// The first match wins. Suggestions on hand hide both a running request and an error, and a
// running request hides an error. Generating rules out all three areas, whereas done rules out
// only the picker. With options present and loading set, chatting gives picker and done gives
// loading.
PetStudioStyleSlot::Variant PetStudioStyleSlot::variant(PetStudioMode mode, PetStudioPhase phase,
                                                        bool hasOptions, bool stylesLoading,
                                                        bool hasStyleError) {
    if (mode != PetStudioMode::create) {
        return Variant::none;
    }
    const bool generating = phase == PetStudioPhase::generating;
    if (hasOptions && !generating && phase != PetStudioPhase::done) {
        return Variant::picker;
    }
    if (stylesLoading && !generating) {
        return Variant::loading;
    }
    if (hasStyleError && !generating) {
        return Variant::error;
    }
    return Variant::none;
}

PetStudioStyleSlot::PetStudioStyleSlot(PetStudioSession& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("styleSlot"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    picker_ = new QWidget(this);
    picker_->setObjectName(QStringLiteral("stylePicker"));
    options_ = new QVBoxLayout(picker_);
    options_->setContentsMargins(0, 0, 0, 0);
    options_->setSpacing(5);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(textLabel(kPickerHeader, sized(11, QFont::Medium), primary(*this), picker_));
    subject_ = elidedLabel(sized(10), secondary(*this), picker_);
    subject_->setObjectName(QStringLiteral("styleSubject"));
    header->addWidget(subject_, 1);
    options_->addLayout(header);
    // The list takes the picker's spare height, so a shortage of room shrinks the list and not the
    // header.
    optionList_ = new OptionList(picker_);
    options_->addWidget(optionList_, 1);
    column->addWidget(picker_);

    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("stylesLoading"));
    {
        auto* row = new QHBoxLayout(loading_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(activityIndicator(loading_), 0, Qt::AlignVCenter);
        row->addWidget(textLabel(kLoading, sized(10), secondary(*this), loading_), 1);
    }
    column->addWidget(loading_);

    errorLine_ = new QWidget(this);
    errorLine_->setObjectName(QStringLiteral("styleErrorLine"));
    {
        auto* row = new QHBoxLayout(errorLine_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"), resolve(systemOrange(), *this),
                                   sized(10), errorLine_));
        error_ = elidedLabel(sized(10), secondary(*this), errorLine_);
        error_->setObjectName(QStringLiteral("styleError"));
        row->addWidget(error_, 1);
        retry_ = new QPushButton(QStringLiteral("重试"), errorLine_);
        retry_->setObjectName(QStringLiteral("retryStyles"));
        makeStandard(retry_, sized(10));
        row->addWidget(retry_);
        // The slot is the connection's context object, so the lambda is not called after the slot
        // is gone.
        connect(retry_, &QPushButton::clicked, this, [this] { session_.retryStyles(); });
    }
    column->addWidget(errorLine_);
    // Gives the areas their first visibility; until then none of them has been hidden.
    refresh();
}

// Texts and options are updated whichever area is visible, so an area that appears later already
// holds current content.
void PetStudioStyleSlot::refresh() {
    shown_ = variant(session_.mode(), session_.phase(), !session_.styleOptions().isEmpty(),
                     session_.stylesLoading(), session_.styleError().has_value());
    picker_->setVisible(shown_ == Variant::picker);
    loading_->setVisible(shown_ == Variant::loading);
    errorLine_->setVisible(shown_ == Variant::error);
    setVisible(shown_ != Variant::none);

    const QString& subject = session_.styleSubject();
    // The cast holds because the constructor made this label with elidedLabel(); the same goes for
    // error_.
    static_cast<ElidedLabel*>(subject_)->setFullText(
        subject.isEmpty() ? QString() : QStringLiteral("· 它看到：") + subject);
    subject_->setVisible(!subject.isEmpty());
    static_cast<ElidedLabel*>(error_)->setFullText(kErrorPrefix + session_.styleError().value_or(QString()));
    showOptions();
}

// Answers from the buttons and not from the session, so it tells what was drawn at the last
// refresh. Without a picked button the result is empty.
std::optional<int> PetStudioStyleSlot::highlighted() const {
    for (int i = 0; i < optionButtons_.size(); ++i) {
        if (static_cast<OptionButton*>(optionButtons_[i])->picked) {
            return i;
        }
    }
    return std::nullopt;
}

// Rebuilds the buttons only when something they display has changed. Otherwise, as when only busy
// changes, the existing ones stay, and with them a press in progress.
void PetStudioStyleSlot::showOptions() {
    const QList<PetStyleOption>& options = session_.styleOptions();
    const std::optional<QString>& picked = session_.pickedStyle();
    const bool enabled = !session_.busy() && session_.phase() != PetStudioPhase::generating;
    // Equal sizes are checked first because the loop uses one index for the session's options, the
    // shown options and the buttons. It stops at the first difference.
    bool same = options.size() == shownOptions_.size();
    for (qsizetype i = 0; same && i < options.size(); ++i) {
        same = options[i].id() == shownOptions_[i].id() && options[i].blurb == shownOptions_[i].blurb &&
               options[i].mattingHint() == shownOptions_[i].mattingHint() &&
               static_cast<OptionButton*>(optionButtons_[i])->picked == (picked == options[i].id());
    }
    if (!same) {
        QVBoxLayout* list = static_cast<OptionList*>(optionList_)->column;
        for (QPushButton* button : optionButtons_) {
            // Taken out of the layout at once, as deletion comes later and heightOf() would still
            // count the old button.
            list->removeWidget(button);
            button->hide();
            // A click can lead back here through pickStyle() while the clicked button is still
            // emitting its signal. Deleting it on the spot would destroy the sender and the
            // lambda's option in mid-call.
            button->deleteLater();
        }
        optionButtons_.clear();
        // Replaced together with the buttons, so that both lists keep matching positions for the
        // next comparison.
        shownOptions_ = options;
        for (const PetStyleOption& option : options) {
            auto* button = new OptionButton(option, picked == option.id(), list->parentWidget());
            // The lambda holds its own copy of the option, so it stays usable when the session's
            // list is replaced.
            connect(button, &QPushButton::clicked, this, [this, option] { session_.pickStyle(option); });
            list->addWidget(button);
            optionButtons_ << button;
        }
        // The list's size hints depend on its options, so the surrounding layout has to ask for
        // them again.
        optionList_->updateGeometry();
    }
    // Runs for kept and new buttons alike, since busy and the phase can change without a rebuild.
    for (QPushButton* button : optionButtons_) {
        button->setEnabled(enabled);
    }
}

}  // namespace orvik
