#include "studio/PetStudioWindowController.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "companion/Personas.h"
#include "store/PetStore.h"
#include "ui/ShowCentred.h"

namespace orvik {

PetStudioWindowController::PetStudioWindowController(QObject* parent) : QObject(parent) {}

PetStudioWindowController::~PetStudioWindowController() = default;

QWidget* PetStudioWindowController::window() const {
    return window_ != nullptr && window_->isVisible() ? window_.get() : nullptr;
}

PetStore* PetStudioWindowController::store() const {
    return store_;
}

void PetStudioWindowController::bind(PetStore& store) {
    store_ = &store;
    session_.setStore(&store);
}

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
        QList<OrvikPersona> all = Personas::presets();
        all << Personas::customs();
        for (const OrvikPersona& persona : all) {
            if (persona.id == id) {
                name = persona.name;
                character = persona.character;
                break;
            }
        }
    }
    const PetProfile profile = isSelected ? store.companion().profile() : PetProfileStore::load(id);
    session_.resetEdit(id, name, character, profile);
    present(kEditTitle);
}

void PetStudioWindowController::present(const QString& title) {
    if (window_ != nullptr && window_->isVisible()) {
        window_->setWindowTitle(title);
        window_->raise();
        window_->activateWindow();
        return;
    }
    window_ = std::make_unique<QWidget>();
    window_->setObjectName(QStringLiteral("studioWindow"));
    window_->setWindowTitle(title);
    auto* column = new QVBoxLayout(window_.get());
    column->setContentsMargins(32, 32, 32, 32);
    auto* text = new QLabel(window_.get());
    text->setObjectName(QStringLiteral("studioComingLater"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setText(kComingLater);
    column->addWidget(text);
    window_->setMinimumSize(kMinWidth, kMinHeight);
    window_->resize(kWidth, kHeight);
    showCentred(*window_);
}

}  // namespace orvik
