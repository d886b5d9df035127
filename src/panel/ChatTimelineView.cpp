/*
 * Mirrors the top-level rows of an item model as bubbles in a scrolled column. Model signals lead
 * to inserting, removing or changing single bubbles, or to a full rebuild on resets, moves and
 * layout changes; text streamed by a ChatTimeline takes a shorter way through appendToRow(). The
 * index in bubbles_ must stay equal to the model row, and a bubble's place in the layout is one
 * higher because the hint comes first. Scrolling goes through scrollToBottom(), which settles the
 * layout before it reads the bar's range.
 */
#include "panel/ChatTimelineView.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

#include "panel/ChatBubble.h"

namespace orvik {

namespace {

// Any role text other than "user", a missing one included, counts as the pet's.
ChatMessage::Role roleOf(const QModelIndex& index) {
    return index.data(ChatTimeline::roleRole).toString() == QLatin1String("user") ? ChatMessage::Role::user
                                                                                  : ChatMessage::Role::pet;
}

QString textOf(const QModelIndex& index) {
    return index.data(ChatTimeline::textRole).toString();
}

}  // namespace

ChatTimelineView::ChatTimelineView(QAbstractItemModel* model, QWidget* parent)
    : QScrollArea(parent), model_(model) {
    setObjectName(QStringLiteral("chatTimeline"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    viewport()->setAutoFillBackground(false);

    // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("chatColumn"));
    rows_ = new QVBoxLayout(column_);
    rows_->setContentsMargins(4, 2, 4, 2);
    rows_->setSpacing(8);

    hint_ = PanelStyle::plainLabel(column_, QStringLiteral("chatHint"));
    hint_->setText(QStringLiteral("跟它说点什么吧，它会一直陪着你写代码。"));
    hint_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    hint_->setWordWrap(true);
    hint_->setContentsMargins(0, 30, 0, 0);
    rows_->addWidget(hint_);

    bottom_ = new QWidget(column_);
    bottom_->setObjectName(QStringLiteral("BOTTOM"));
    bottom_->setFixedHeight(1);
    rows_->addWidget(bottom_);
    // With few messages this takes the spare height, so the bubbles stay at the top at their own
    // heights.
    rows_->addStretch(1);
    // Opaque, in the colour of the card behind it: scrolling then moves pixels instead of painting the panel
    // again under every bubble.
    setWidget(column_);
    column_->setAutoFillBackground(true);

    animation_ = new QPropertyAnimation(verticalScrollBar(), "value", this);
    animation_->setDuration(kAnimationMs);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    // While the column is still growing under an animation, its end moves with it.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (animation_->state() == QAbstractAnimation::Running) {
            animation_->setEndValue(max);
        }
    });

    if (model_ != nullptr) {
        connect(model_, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex& parent, int first, int last) {
                    // Rows under a valid parent are nested ones and have no bubble.
                    if (!parent.isValid()) {
                        insertRows(first, last);
                    }
                });
        connect(model_, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex& parent, int first, int last) {
                    if (!parent.isValid()) {
                        removeRows(first, last);
                    }
                });
        // Another kind of model has no textAppended signal; its text changes arrive through
        // dataChanged alone and set the whole text.
        if (auto* timeline = qobject_cast<ChatTimeline*>(model_.data())) {
            connect(timeline, &ChatTimeline::textAppended, this, &ChatTimelineView::appendToRow);
        }
        connect(model_, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to) {
                    // The mark is used up by the next dataChanged, whatever rows that names. After
                    // a piece for row 4, a change of 4 to 4 is skipped, while 3 to 4 still goes to
                    // changeRows(), which compares the texts itself.
                    const int appended = std::exchange(appendedRow_, -1);
                    if (from.row() != appended || to.row() != appended) {
                        changeRows(from.row(), to.row());
                    }
                });
        connect(model_, &QAbstractItemModel::modelReset, this, [this] {
            // A reset that leaves the number of messages as it was, say 5 before and 5 after,
            // rebuilds the bubbles without scrolling.
            const qsizetype before = bubbles_.size();
            rebuild();
            if (bubbles_.size() != before) {
                countChanged();
            }
        });
        connect(model_, &QAbstractItemModel::rowsMoved, this, [this] { rebuild(); });
        connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { rebuild(); });
    }
    rebuild();
    restyle();
}

ChatTimelineView::~ChatTimelineView() = default;

bool ChatTimelineView::isScrollAnimating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

// Needs a live model: rebuild() calls it only when rows were counted, and insertRows() runs on the
// model's own signal.
ChatBubble* ChatTimelineView::makeBubble(int row) {
    const QModelIndex index = model_->index(row, 0);
    return new ChatBubble(roleOf(index), textOf(index), column_);
}

void ChatTimelineView::rebuild() {
    // Deleting a bubble also takes it out of the layout, so the positions counted from 1 below are
    // right again.
    qDeleteAll(bubbles_);
    bubbles_.clear();
    const int count = model_ != nullptr ? model_->rowCount() : 0;
    for (int row = 0; row < count; ++row) {
        ChatBubble* bubble = makeBubble(row);
        bubbles_.append(bubble);
        // After the hint, before the bottom strip.
        rows_->insertWidget(1 + row, bubble);
    }
    updateHint();
}

// Going upwards puts each bubble at its final place at once. For rows 2 to 3 the new bubbles take
// layout places 3 and 4, and the old row 2 moves on to place 5.
void ChatTimelineView::insertRows(int first, int last) {
    for (int row = first; row <= last; ++row) {
        ChatBubble* bubble = makeBubble(row);
        bubbles_.insert(row, bubble);
        rows_->insertWidget(1 + row, bubble);
    }
    updateHint();
    countChanged();
}

// Goes from the last row down, so that taking one out does not shift those still to go: for rows 1
// to 2, row 2 leaves first and row 1 keeps its index.
void ChatTimelineView::removeRows(int first, int last) {
    for (int row = last; row >= first && row < bubbles_.size(); --row) {
        delete bubbles_.takeAt(row);
    }
    updateHint();
    countChanged();
}

// Bubbles whose text is the same are left alone, which spares them a new layout and keeps the view
// from scrolling. The range is cut to the existing bubbles; an invalid index pair gives row -1 at
// both ends and changes nothing.
void ChatTimelineView::changeRows(int first, int last) {
    bool lastTextChanged = false;
    for (int row = std::max(first, 0); row <= last && row < bubbles_.size(); ++row) {
        const QString text = textOf(model_->index(row, 0));
        if (bubbles_[row]->text() != text) {
            bubbles_[row]->setText(text);
            lastTextChanged = lastTextChanged || row == bubbles_.size() - 1;
        }
    }
    if (lastTextChanged) {
        scrollToBottom(false);
    }
}

void ChatTimelineView::appendToRow(int row, const QString& piece) {
    if (row < 0 || row >= bubbles_.size()) {
        return;
    }
    // Set for an empty piece too, so the dataChanged that follows is skipped either way. This
    // relies on the model sending textAppended before dataChanged.
    appendedRow_ = row;
    bubbles_[row]->appendText(piece);
    if (!piece.isEmpty() && row == bubbles_.size() - 1) {
        scrollToBottom(false);
    }
}

void ChatTimelineView::countChanged() {
    scrollToBottom(true);
}

void ChatTimelineView::scrollToBottom(bool animated) {
    // The column lays out on posted events; the bottom is only known once they ran.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = verticalScrollBar();
    // A running animation would go on writing its own values to the bar and undo the jump, so it
    // stops first. An animated scroll then starts from wherever the bar stands now.
    animation_->stop();
    if (!animated) {
        bar->setValue(bar->maximum());
        return;
    }
    animation_->setStartValue(bar->value());
    animation_->setEndValue(bar->maximum());
    animation_->start();
}

void ChatTimelineView::updateHint() {
    hint_->setVisible(bubbles_.isEmpty());
}

void ChatTimelineView::restyle() {
    QPalette palette = column_->palette();
    palette.setColor(QPalette::Window, ChatBubble::backdrop(*this));
    column_->setPalette(palette);
    // The scroll bar's groove stands on the same colour, so the card behind needs no painting either.
    setPalette(palette);
    setAutoFillBackground(true);
    PanelStyle::styleScrollBar(verticalScrollBar(), *this);
    hint_->setFont(PanelStyle::font(12));
    PanelStyle::setTextColor(hint_, PanelStyle::resolve(Color::foam(), *this, 0.45));
}

}  // namespace orvik
