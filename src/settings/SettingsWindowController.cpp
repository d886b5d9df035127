#include "settings/SettingsWindowController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "store/PetStore.h"

namespace orvik {

SettingsWindowController::SettingsWindowController(QObject* parent) : QObject(parent) {}

SettingsWindowController::~SettingsWindowController() = default;

QWidget* SettingsWindowController::window() const {
    return window_ != nullptr && window_->isVisible() ? window_.get() : nullptr;
}

void SettingsWindowController::show(PetStore& store) {
    store_ = &store;
    if (window_ != nullptr && window_->isVisible()) {
        window_->raise();
        window_->activateWindow();
        return;
    }
    window_ = std::make_unique<QWidget>();
    window_->setObjectName(QStringLiteral("settingsWindow"));
    window_->setWindowTitle(QStringLiteral("Orvik 设置"));
    window_->setMinimumSize(kMinWidth, kMinHeight);
    window_->resize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window_->size());
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace orvik
