/*
 * Keeps at most one current studio window on top of a session that outlives it. Both entry points
 * bind the store, reset the session and then call present, so a new window is built on state that
 * is already set. present reuses a visible window or replaces a minimised one, and a window's
 * closing signal leads to windowClosing, which gives the abandoned verdict.
 */
#include "studio/PetStudioWindowController.h"

#include "cloud/AuthSession.h"
#include "companion/Personas.h"
#include "store/PetStore.h"
#include "studio/PetStudioRootView.h"
#include "ui/ShowCentred.h"

namespace orvik {

PetStudioWindowController::PetStudioWindowController(PetStudioLinks links, QObject* parent)
    : QObject(parent), links_(std::move(links)) {
    session_.setAuthSession(links_.auth);
}

// The window is given no parent, so it is deleted by hand, here in the body, while the session it
// refers to still exists.
PetStudioWindowController::~PetStudioWindowController() {
    // Going away with the application: nothing answers the gate from here.
    delete window_;
}

// Qt counts a minimised window as visible, so it is returned here although present would replace
// it.
PetStudioRootView* PetStudioWindowController::window() const {
    return window_ != nullptr && window_->isVisible() ? window_.data() : nullptr;
}

PetStore* PetStudioWindowController::store() const {
    return store_;
}

void PetStudioWindowController::bind(PetStore& store) {
    store_ = &store;
    session_.setStore(&store);
}

void PetStudioWindowController::showCreate(PetStore& store) {
    bind(store);
    session_.resetCreate();
    present(kCreateTitle);
}

// The selected pet's data comes from the live companion, another pet's from Personas and
// PetProfileStore. For an id that Personas does not know, name and character stay empty and the
// window still opens.
void PetStudioWindowController::showEdit(PetStore& store, const std::optional<QString>& personaId) {
    bind(store);
    const OrvikPersona& selected = store.companion().persona();
    const QString id = personaId.value_or(selected.id);
    const bool isSelected = id == selected.id;
    QString name;
    QString character;
    if (isSelected) {
        name = selected.name;
        character = selected.character;
    } else {
        if (const std::optional<OrvikPersona> persona = Personas::find(id)) {
            name = persona->name;
            character = persona->character;
        }
    }
    const PetProfile profile = isSelected ? store.companion().profile() : PetProfileStore::load(id);
    session_.resetEdit(id, name, character, profile);
    present(kEditTitle);
}

void PetStudioWindowController::present(const QString& title) {
    if (window_ != nullptr && window_->isVisible() && !window_->isMinimized()) {
        window_->setWindowTitle(title);
        window_->raise();
        window_->activateWindow();
        return;
    }
    if (window_ != nullptr) {
        // Minimised (or hidden some other way): a new window takes its place. The old one goes without a
        // close, so it answers nobody.
        PetStudioRootView* old = window_;
        // Cleared and disconnected before hiding, so the old window can no longer reach
        // windowClosing as the current one.
        window_ = nullptr;
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    // store_ is weak: null before the first bind and again once the store is destroyed.
    if (store_ == nullptr) {
        return;
    }
    const std::optional<Appearance> appearance = links_.appearance ? links_.appearance() : std::nullopt;
    auto* window = new PetStudioRootView(session_, *store_, AppearancePalette::forAppearance(appearance));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(title);
    window->setMinimumSize(kMinWidth, kMinHeight);
    window->resize(kWidth, kHeight);
    connect(window, &PetStudioRootView::closing, this, [this, window] { windowClosing(window); });
    window_ = window;
    showCentred(*window);
}

void PetStudioWindowController::windowClosing(PetStudioRootView* closing) {
    // Only the window on show acts: a window that was already replaced must not answer a newer job.
    if (closing != window_) {
        return;
    }
    if (store_ != nullptr) {
        store_->answerImageApproval(ImageApprovalGate::Verdict::abandoned);
    }
    window_ = nullptr;
}

}  // namespace orvik
