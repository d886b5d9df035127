#include "ui/ShowCentred.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace orvik {

void showCentred(QWidget& window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace orvik
