/*
 * Puts a paw icon in the system tray whose menu holds a single entry that quits the application.
 */
#include "app/AppDelegate.h"

#include <QApplication>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace orvik {

namespace {

// The mascot emoji drawn into an icon, for trays that cannot show text.
QIcon emojiIcon(const QString& emoji) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPixelSize(52);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, emoji);
    return QIcon(pixmap);
}

}  // namespace

// Defined here because the header only forward-declares the types that the unique_ptr members must
// delete.
AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    menu_ = std::make_unique<QMenu>();
    menu_->addAction(QStringLiteral("退出"), qApp, &QApplication::quit);
    tray_ = std::make_unique<QSystemTrayIcon>(emojiIcon(QStringLiteral("🐾")));
    tray_->setToolTip(QStringLiteral("Orvik"));
    // The tray does not take ownership; menu_ is declared before tray_, so it is destroyed after
    // it.
    tray_->setContextMenu(menu_.get());
    tray_->show();
    fprintf(stderr, "[APP] started\n");
}

}  // namespace orvik
