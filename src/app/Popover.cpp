#include "app/Popover.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "platform/Clock.h"
#include "platform/x11/X11PointerWatch.h"

namespace orvik {

namespace {
// The gap between the tray icon and the panel.
constexpr int kGap = 4;
}  // namespace

Popover::Popover(QWidget* parent) : QWidget(parent), pointer_(std::make_unique<X11PointerWatch>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window follows the size the content asks for.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Never drawn (the window has no frame); it names the window for window lists and accessibility.
    setWindowTitle(QStringLiteral("Orvik panel"));
    setTransient(true);
    connect(pointer_.get(), &X11PointerWatch::pressed, this,
            [this](int button) { pressed(QCursor::pos(), button); });
    connect(pointer_.get(), &X11PointerWatch::released, this, [this] { released(); });
    // The user went on in another program without a click (a key, the window manager): the panel gives way
    // as to a click there.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && transient_ && isVisible() &&
            QApplication::activePopupWidget() == nullptr) {
            close();
        }
    });
}

Popover::~Popover() {
    watch(false);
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
    // Above the other windows, without a frame. Transient, it is left alone by the window manager as a menu
    // is (placed where it is put, given the keyboard when it asks), yet holds neither the pointer nor the
    // keyboard as a popup would: a click outside lands where it was aimed, and the panel hears of it.
    const Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    setWindowFlags(transient ? flags | Qt::X11BypassWindowManagerHint : flags);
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

bool Popover::closedByItsOpener() {
    const bool closed =
        !isVisible() && (openerHeld_ || (openerReleasedMs_ >= 0 &&
                                         Clock::shared().nowMs() - openerReleasedMs_ <= kOpenerAnswerMs));
    openerHeld_ = false;
    openerReleasedMs_ = -1;
    return closed;
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
    // A press on another window of ours, as the toolkit hands it to the window (once, before its widgets).
    if (watched->isWindowType() && watched != windowHandle()) {
        if (event->type() == QEvent::MouseButtonPress) {
            pressed(static_cast<QMouseEvent*>(event)->globalPosition().toPoint(), 1);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            released();
        }
    }
    return false;
}

void Popover::keyPressEvent(QKeyEvent* event) {
    if (transient_ && event->matches(QKeySequence::Cancel)) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Popover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (transient_) {
        watch(true);
    }
}

void Popover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The click that closed it on its opener is followed to its release.
    if (!openerHeld_) {
        watch(false);
    }
}

void Popover::pressed(QPoint at, int button) {
    // A wheel turned over another window scrolls that, and the panel stays.
    constexpr int kFirstWheelButton = 4;
    constexpr int kLastWheelButton = 7;
    if (button >= kFirstWheelButton && button <= kLastWheelButton) {
        return;
    }
    // A menu or list of ours that is open takes the click itself, and closes alone.
    if (!transient_ || !isVisible() || QApplication::activePopupWidget() != nullptr ||
        frameGeometry().contains(at)) {
        return;
    }
    // Where the tray does not say where its icon is, any click may have been on it.
    openerHeld_ = anchor_.isEmpty() || anchor_.contains(at);
    openerReleasedMs_ = -1;
    close();
}

void Popover::released() {
    if (openerHeld_) {
        openerHeld_ = false;
        openerReleasedMs_ = Clock::shared().nowMs();
    }
    if (!isVisible()) {
        watch(false);
    }
}

void Popover::watch(bool on) {
    if (on == watching_) {
        return;
    }
    watching_ = on;
    if (on) {
        qApp->installEventFilter(this);
        pointer_->start();  // off X11 only our own windows tell of their clicks
    } else {
        qApp->removeEventFilter(this);
        pointer_->stop();
    }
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
