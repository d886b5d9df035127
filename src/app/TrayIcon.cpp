/*
 * Puts one tray icon interface over two implementations. The constructor picks X11TrayIcon or
 * QSystemTrayIcon and wires its signals to triggered() and docked(). Afterwards exactly one of
 * x11_ and qt_ is set and neither changes, so the other methods branch on x11_ and use qt_ without
 * a check.
 */
#include "app/TrayIcon.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "platform/x11/X11TrayIcon.h"

namespace orvik {

namespace {

// Qt shows its icon over D-Bus when a status-notifier watcher has a host (asked once per process, as Qt
// does); that icon is the one such a desktop displays.
bool statusNotifierHostRegistered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.kde.StatusNotifierWatcher")
        << QStringLiteral("IsStatusNotifierHostRegistered");
    // Holds the calling thread for a second at most. An error or a timeout is not a ReplyMessage
    // and so counts as no host.
    const QDBusMessage answer = bus.call(ask, QDBus::Block, 1000);
    return answer.type() == QDBusMessage::ReplyMessage &&
           answer.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

}  // namespace

TrayIcon::TrayIcon(QMenu* menu) : menu_(menu) {
    // The platform is tested first, so other platforms never wait for the D-Bus answer.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !statusNotifierHostRegistered()) {
        x11_ = std::make_unique<X11TrayIcon>();
        if (!x11_->usable()) {
            x11_.reset();
        }
    }
    if (x11_) {
        connect(x11_.get(), &X11TrayIcon::clicked, this, &TrayIcon::triggered);
        // Only docking is passed on; undocking raises no signal here.
        connect(x11_.get(), &X11TrayIcon::dockedChanged, this, [this](bool docked) {
            if (docked) {
                emit this->docked();
            }
        });
        // Qt's icon opens its context menu itself, but this one only reports the request, so the
        // menu is opened here.
        connect(x11_.get(), &X11TrayIcon::menuRequested, this, [this](const QPoint& at) {
            if (menu_ != nullptr) {
                menu_->popup(at);
            }
        });
        return;
    }
    qt_ = std::make_unique<QSystemTrayIcon>();
    qt_->setContextMenu(menu_);
    connect(qt_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            emit triggered();
        }
    });
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::setLook(const QImage& image, const QIcon& icon) {
    if (x11_) {
        x11_->setImage(image.isNull() ? icon.pixmap(QSize(kEmojiSide, kEmojiSide)).toImage() : image);
        return;
    }
    // The ready-made icon goes first, as the reverse of the X11 branch: it spares converting the
    // image again on each animation step.
    qt_->setIcon(!icon.isNull() ? icon : QIcon(QPixmap::fromImage(image)));
}

bool TrayIcon::play(const QList<QImage>& frames, int first, std::chrono::milliseconds interval) {
    // False with Qt's icon, which tells the animator to run its own timer and call setLook().
    return x11_ && x11_->play(frames, first, interval);
}

bool TrayIcon::hasLook() const {
    return x11_ ? !x11_->image().isNull() : !qt_->icon().isNull();
}

void TrayIcon::setToolTip(const QString& text) {
    if (x11_) {
        x11_->setToolTip(text);
    } else {
        qt_->setToolTip(text);
    }
}

void TrayIcon::show() {
    if (x11_) {
        x11_->show();
    } else {
        qt_->show();
    }
}

QRect TrayIcon::geometry() const {
    return x11_ ? x11_->geometry() : qt_->geometry();
}

}  // namespace orvik
