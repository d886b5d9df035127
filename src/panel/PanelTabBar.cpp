/*
 * Paints the tab capsules and keeps exactly the chosen one highlighted. A click goes to
 * PanelTabBar, which passes the new selection to every button and then emits tabSelected(); a call
 * to setSelected() from outside changes the buttons without a signal. Each button holds two
 * states: selected_ switches at once, while highlight_ follows over the fade and drives the
 * colours.
 */
#include "panel/PanelTabBar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

#include "platform/SymbolIcons.h"

namespace orvik {

namespace {

constexpr int kPadX = 10;
constexpr int kPadY = 6;
constexpr int kGap = 4;

// Blends each channel in a straight line, alpha included. Halfway between fills of alpha 0.06 and
// 0.22 the result has 0.14.
QColor mixed(const QColor& from, const QColor& to, double t) {
    const auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

}  // namespace

PanelTabButton::PanelTabButton(MainPanelTab tab, QWidget* parent)
    : QAbstractButton(parent), tab_(tab), fade_(new QVariantAnimation(this)) {
    setText(MainPanelTabs::title(tab));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fade_->setDuration(kFadeMs);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    // Each step of the fade only stores its value and asks for a repaint; paintEvent() works out
    // the colours from it.
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        highlight_ = value.toDouble();
        update();
    });
}

void PanelTabButton::setSelected(bool selected, bool animated) {
    // The bar calls this on all its buttons for each change, so those that keep their state must
    // return here and leave a running fade alone.
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    fade_->stop();
    if (animated) {
        // Starts from the highlight now on screen, not from 0 or 1: a fade turned round at 0.4
        // runs back from 0.4 without a jump.
        fade_->setStartValue(highlight_);
        fade_->setEndValue(selected ? 1.0 : 0.0);
        fade_->start();
    } else {
        highlight_ = selected ? 1.0 : 0.0;
        update();
    }
}

QSize PanelTabButton::sizeHint() const {
    // Measured in the heavier weight even when not selected, so the size hint stays the same when
    // the selection moves.
    const QFontMetrics title(PanelStyle::font(12, QFont::DemiBold));
    const double symbol = PanelStyle::scaled(10);
    const int width = int(std::ceil(symbol)) + 4 + title.horizontalAdvance(text()) + 2 * kPadX;
    const int height = std::max(title.height(), int(std::ceil(symbol))) + 2 * kPadY;
    return {width, height};
}

QSize PanelTabButton::minimumSizeHint() const {
    // Lets the row shrink below the width of the titles, but never below their height.
    return {40, sizeHint().height()};
}

void PanelTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor theme = PanelStyle::resolve(PanelStyle::theme(), *this);
    const QColor plainFill = PanelStyle::resolve(Color::foam(), *this, 0.06);
    QColor selectedFill = theme;
    selectedFill.setAlphaF(0.22f);
    const QRectF capsule = QRectF(rect());
    PanelStyle::paintCard(painter, capsule, mixed(plainFill, selectedFill, highlight_), capsule.height() / 2);

    const QColor ink = mixed(PanelStyle::resolve(Color::foam(), *this, 0.75), theme, highlight_);
    // The weight cannot be blended, so it changes at once with selected_ while the colours are
    // still fading.
    const QFont titleFont = PanelStyle::font(12, selected_ ? QFont::DemiBold : QFont::Normal);
    const double symbol = PanelStyle::scaled(10);
    const int textWidth = QFontMetrics(titleFont).horizontalAdvance(text());
    const double content = symbol + 4 + textWidth;
    // Centres symbol, gap and title as one block: a content of 60 in a width of 100 starts at 20.
    // In a button narrower than its content x is negative, and both ends are cut off equally.
    const double x = (width() - content) / 2;
    const QPixmap icon =
        SymbolIcons::pixmap(MainPanelTabs::symbol(tab_), ink, symbol, painter.device()->devicePixelRatioF());
    painter.drawPixmap(QPointF(x, (height() - symbol) / 2), icon);
    painter.setFont(titleFont);
    painter.setPen(ink);
    painter.drawText(QRectF(x + symbol + 4, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    // The ring is inset by half the pen's width, so that its whole line falls inside the widget;
    // the radius shrinks by the same half to stay parallel to the capsule.
    if (hasFocus()) {
        painter.setPen(QPen(theme, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), capsule.height() / 2 - 0.5,
                                capsule.height() / 2 - 0.5);
    }
}

PanelTabBar::PanelTabBar(MainPanelTab selected, QWidget* parent) : QWidget(parent), selected_(selected) {
    setObjectName(QStringLiteral("panelTabBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kGap);
    for (const MainPanelTab tab : MainPanelTabs::all()) {
        auto* button = new PanelTabButton(tab, this);
        // Not animated, so the bar first appears with its tab already highlighted.
        button->setSelected(tab == selected, false);
        row->addWidget(button, 1);
        buttons_ << button;
        connect(button, &PanelTabButton::clicked, this, [this, tab] {
            // The selection is set before the signal goes out, so a receiver that asks selected()
            // gets the new tab. A click on the tab already selected emits as well.
            setSelected(tab);
            emit tabSelected(tab);
        });
    }
}

void PanelTabBar::setSelected(MainPanelTab tab) {
    selected_ = tab;
    for (PanelTabButton* button : buttons_) {
        button->setSelected(button->tab() == tab, true);
    }
}

PanelTabButton* PanelTabBar::button(MainPanelTab tab) const {
    for (PanelTabButton* button : buttons_) {
        if (button->tab() == tab) {
            return button;
        }
    }
    // Callers have to allow for null when the tab has no button in the bar.
    return nullptr;
}

void PanelTabBar::restyle() {
    for (PanelTabButton* button : buttons_) {
        // Nothing to recompute here: fonts and colours are looked up at each measuring and
        // painting. The layout only has to be told to ask for the size again.
        button->updateGeometry();
        button->update();
    }
}

}  // namespace orvik
