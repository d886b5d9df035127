#include "app/Popover.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace orvik {

namespace {
// The gap between the tray icon and the panel.
constexpr int kGap = 4;
}  // namespace

Popover::Popover(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window follows the size the content asks for.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Never drawn (the window has no frame); it names the window for window lists and accessibility.
    setWindowTitle(QStringLiteral("Orvik panel"));
    setTransient(true);
}

void Popover::setContent(QWidget* content) {
    if (content_ != nullptr) {
        content_->deleteLater();
    }
    content_ = content;
    if (content != nullptr) {
        layout()->addWidget(content);
    }
}

void Popover::setTransient(bool transient) {
    transient_ = transient;
    const bool wasVisible = isVisible();
    // A popup closes on any click outside; a frameless tool window stays until it is toggled.
    setWindowFlags(transient ? Qt::Popup | Qt::FramelessWindowHint
                             : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    if (wasVisible) {
        show();
    }
}

QPoint Popover::placement(const QRect& anchor, const QSize& size, const QRect& available) {
    int x = anchor.center().x() - size.width() / 2;
    int y = anchor.bottom() + 1 + kGap;
    if (y + size.height() > available.bottom() + 1 &&
        anchor.top() - kGap - size.height() >= available.top()) {
        y = anchor.top() - kGap - size.height();
    }
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return {x, y};
}

QPoint Popover::besidePlacement(const QRect& anchor, const QSize& size, const QRect& available) {
    const int left = anchor.left() - kGap - size.width();
    const int right = anchor.right() + 1 + kGap;
    int x = left;
    if (left < available.left() && right + size.width() <= available.right() + 1) {
        x = right;
    }
    int y = anchor.bottom() + 1 - size.height();
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return {x, y};
}

void Popover::showRelativeTo(const QRect& anchor) {
    showPlaced(anchor, &Popover::placement);
}

void Popover::showBeside(const QRect& anchor) {
    showPlaced(anchor, &Popover::besidePlacement);
}

void Popover::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->globalPosition().toPoint();
    const bool outside = !rect().contains(event->position().toPoint());
    // Asked for again before every press (the toolkit forgets it with each): a press is passed on below, not
    // by the toolkit as well.
    setAttribute(Qt::WA_NoMouseReplay);
    QWidget::mousePressEvent(event);  // closes the panel on a press outside
    // A press outside goes on to whatever it was aimed at (the pet, another window of ours), but for one on
    // what opened the panel, which would open it again. The toolkit passes a press on only where its popup
    // could grab the pointer and keyboard, so it is passed on here, once, and never by the toolkit.
    if (!outside || isVisible() || anchor_.contains(at)) {
        return;
    }
    QWidget* target = QApplication::widgetAt(at);
    QWindow* window = target != nullptr ? target->window()->windowHandle() : nullptr;
    if (window == nullptr || QApplication::activeModalWidget() != nullptr) {
        return;
    }
    // A window that takes focus comes forward as it would under a plain click; the pet, which never takes
    // it, stays as it is.
    if (!window->flags().testFlag(Qt::WindowDoesNotAcceptFocus) && !target->isActiveWindow()) {
        target->activateWindow();
        target->window()->raise();
    }
    // At once, not queued: the release that ends the click may already wait behind this press, and has to
    // find the press delivered.
    const QPointF local = window->mapFromGlobal(event->globalPosition());
    QMouseEvent press(QEvent::MouseButtonPress, local, local, event->globalPosition(), event->button(),
                      event->buttons(), event->modifiers(), event->pointingDevice());
    press.setTimestamp(event->timestamp());
    QCoreApplication::sendEvent(window, &press);
}

void Popover::showPlaced(const QRect& anchor, Placement place) {
    anchor_ = anchor.isValid() && !anchor.isEmpty() ? anchor : QRect();
    const QRect target = anchor.isValid() && !anchor.isEmpty() ? anchor : QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(target.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    adjustSize();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(target.topLeft(), size());
    move(place(target, size(), available));
    show();
    raise();
    activateWindow();
    if (content_ != nullptr) {
        content_->setFocus(Qt::PopupFocusReason);
    }
}

}  // namespace orvik
