/*
 * Lays out a horizontal row of five steps joined by thin connectors and keeps their looks in line
 * with one current step. The constructor makes one item per entry of steps(); setCurrent() stores
 * the new step, and restyle() has each item show the state that state() derives from the enum
 * order. An item changes symbol, font and colours at once, while its capsule tint can fade.
 * shownSymbol() indexes the items by enum value, so the order of steps() must match the enum.
 */
#include "studio/PetStudioStepRail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include "ui/PanelStyle.h"

namespace orvik {

// One step: symbol and title on a capsule that is tinted only while the step is current. The tint fades in
// and out so a step change reads as the capsule moving on.
class PetStudioStepRail::Item : public QWidget {
public:
    Item(const StepInfo& info, QWidget* parent) : QWidget(parent), info(info) {
        // The animation is a member as well as a child: it is destroyed before the QWidget base
        // deletes its children and takes itself off that list, so it is not deleted twice.
        fade.setParent(this);  // a child of the step, so whoever holds the rail can finish its fades
        fade.setDuration(250);
        fade.setEasingCurve(QEasingCurve::InOutQuad);
        QObject::connect(&fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            tint = v.toReal();
            update();
        });
        setObjectName(QStringLiteral("step-%1").arg(int(info.step)));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(5);
        symbol = new QLabel(this);
        title = new QLabel(this);
        title->setTextFormat(Qt::PlainText);
        title->setText(info.title);
        row->addWidget(symbol);
        row->addWidget(title);
    }

    void showState(State s, bool animated) {
        const qreal target = s == State::current ? 1.0 : 0.0;
        // Stopping leaves tint where the old fade had brought it, and the new fade starts there. A
        // step left at tint 0.4 fades from 0.4 to 0 without jumping to 1 first.
        fade.stop();
        if (animated && target != tint) {
            fade.setStartValue(tint);
            fade.setEndValue(target);
            fade.start();
        } else {
            tint = target;
        }
        state = s;
        using namespace PanelStyle;
        const QFont symbolFont = sized(11, QFont::DemiBold);
        const QColor symbolColor = s == State::done      ? resolve(systemGreen(), *this)
                                   : s == State::current ? accent(*this)
                                                         : secondary(*this, 0.55);
        // Kept as a name because the label holds only a pixmap; shownSymbol() reads it back.
        shown = s == State::done ? kDoneSymbol : info.symbol;
        symbol->setPixmap(PanelStyle::symbol(shown, symbolColor, symbolFont, *this));
        title->setFont(sized(10.5, s == State::current ? QFont::DemiBold : QFont::Normal));
        PanelStyle::setTextColor(title, s == State::current ? primary(*this)
                                        : s == State::done  ? secondary(*this, 0.9)
                                                            : secondary(*this, 0.6));
        // Needed for the branch that sets tint directly: no valueChanged arrives there to request
        // the repaint.
        update();
    }

    StepInfo info;
    State state = State::upcoming;
    QString shown;
    QLabel* symbol = nullptr;
    QLabel* title = nullptr;
    qreal tint = 0;  // the capsule's share of its full tint
    QVariantAnimation fade;

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        if (tint <= 0) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The full tint is 12 % of the accent, so a fade at half way paints it at 0.06.
        painter.setBrush(PanelStyle::accent(*this, 0.12 * tint));
        const QRectF r = QRectF(rect());
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

const QList<PetStudioStepRail::StepInfo>& PetStudioStepRail::steps() {
    static const QList<StepInfo> all{
        {PetStudioStep::photo, QStringLiteral("参考图"), QStringLiteral("photo")},
        {PetStudioStep::chat, QStringLiteral("聊设定"), QStringLiteral("bubble.left.and.bubble.right")},
        {PetStudioStep::confirm, QStringLiteral("看形象"), QStringLiteral("eye")},
        {PetStudioStep::actions, QStringLiteral("生动作"), QStringLiteral("figure.run")},
        {PetStudioStep::born, QStringLiteral("诞生"), QStringLiteral("party.popper")},
    };
    return all;
}

PetStudioStepRail::PetStudioStepRail(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stepRail"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 8);
    row->setSpacing(0);
    for (const StepInfo& info : steps()) {
        auto* item = new Item(info, this);
        items_ << item;
        row->addWidget(item, 0, Qt::AlignVCenter);
        // No connector follows the last step, which gives four connectors for five steps.
        if (info.step != PetStudioStep::born) {
            auto* connector = new QWidget(this);
            connector->setFixedSize(14, 1);
            connector->setAutoFillBackground(true);
            QPalette p = connector->palette();
            p.setColor(QPalette::Window, PanelStyle::secondary(*this, 0.25));
            connector->setPalette(p);
            row->addWidget(connector, 0, Qt::AlignVCenter);
        }
    }
    row->addStretch(1);
    // Sets the first look without a fade: photo is the initial current step and starts at full
    // tint.
    restyle(false);
}

void PetStudioStepRail::setCurrent(PetStudioStep step) {
    // Setting the same step again does nothing, so a running fade is not restarted.
    if (step != current_) {
        current_ = step;
        restyle(isVisible());  // a hidden rail has nobody to show the move to
    }
}

PetStudioStepRail::State PetStudioStepRail::state(PetStudioStep step) const {
    // With confirm (2) as the current step, photo (0) and chat (1) are done, while actions (3) and
    // born (4) are upcoming.
    if (int(step) < int(current_)) {
        return State::done;
    }
    return step == current_ ? State::current : State::upcoming;
}

QString PetStudioStepRail::shownSymbol(PetStudioStep step) const {
    // value() gives a null pointer for a position outside the list, so such a step yields an empty
    // string.
    return items_.value(int(step)) != nullptr ? items_.value(int(step))->shown : QString();
}

void PetStudioStepRail::restyle(bool animated) {
    for (Item* item : items_) {
        item->showState(state(item->info.step), animated);
    }
}

}  // namespace orvik
