/*
 * Keeps track of the current settings window through a guarded pointer. show() either raises that
 * window or builds a fresh one, whose signals then clear the pointer on closing and pass on a
 * changed appearance.
 */
#include "settings/SettingsWindowController.h"

#include "settings/SettingsRootView.h"
#include "store/PetStore.h"
#include "ui/ShowCentred.h"

namespace orvik {

SettingsWindowController::SettingsWindowController(SettingsLinks links, QObject* parent)
    : QObject(parent), links_(std::move(links)) {}

SettingsWindowController::~SettingsWindowController() {
    // The window is built without this controller as its parent, so it is deleted by hand;
    // deleting a null pointer does nothing.
    delete window_;
}

SettingsRootView* SettingsWindowController::window() const {
    return window_;
}

std::optional<Appearance> SettingsWindowController::appearance() const {
    // An unset link counts as no chosen appearance.
    return links_.appearance ? links_.appearance() : std::nullopt;
}

void SettingsWindowController::show(PetStore& store) {
    store_ = &store;
    if (window_ != nullptr && window_->isVisible() && !window_->isMinimized()) {
        window_->raise();
        window_->activateWindow();
        return;
    }
    if (window_ != nullptr) {
        // Minimised (or hidden some other way): a new window takes its place.
        SettingsRootView* old = window_;
        // Let go before hiding, so that nothing the old window signals from here on matches the
        // current one. The deletion waits for the event loop, in case the old window's own code is
        // still running.
        window_ = nullptr;
        old->hide();
        old->deleteLater();
    }

    auto* window = new SettingsRootView(store, links_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Orvik 设置"));
    // Set before the window is shown, so it first appears in the chosen colours.
    window->setPalette(AppearancePalette::forAppearance(appearance()));
    window->setMinimumSize(kMinWidth, kMinHeight);
    window->resize(kWidth, kHeight);
    // Only the window that closes is let go: a closing window that was already replaced changes nothing.
    connect(window, &SettingsRootView::closing, this, [this, window] {
        if (window_ == window) {
            window_ = nullptr;
        }
    });
    connect(window, &SettingsRootView::appearanceChanged, this, &SettingsWindowController::appearanceChanged);
    window_ = window;
    showCentred(*window);
}

void SettingsWindowController::applyAppearance() {
    if (window_ != nullptr) {
        window_->setPalette(AppearancePalette::forAppearance(appearance()));
    }
}

}  // namespace orvik
