#include "desktop/DesktopPetController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Diagnostics.h"
#include "core/SettingKeys.h"
#include "desktop/DesktopPetView.h"
#include "desktop/PetInteractionView.h"
#include "desktop/PetMotion.h"
#include "desktop/PetWindowShape.h"
#include "pet/PetScene.h"
#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/Random.h"
#include "platform/WorkspacePlacement.h"
#include "store/PetStore.h"

namespace orvik {

namespace {

constexpr std::chrono::milliseconds kTick{16};  // about 60 Hz

// The floating window: no frame, above other windows, never focused, see-through wherever the pet and its
// bubble draw nothing.
class PetPanel : public QWidget {
public:
    PetPanel()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_NoSystemBackground);
        setAutoFillBackground(false);
        setWindowTitle(QStringLiteral("Orvik pet"));
        setObjectName(QStringLiteral("OrvikDesktopPet"));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        for (QObject* child : children()) {
            if (auto* w = qobject_cast<QWidget*>(child)) {
                w->setGeometry(rect());
            }
        }
    }
};

void stop(std::unique_ptr<TimerHandle>& timer) {
    // Stopped, not destroyed: this may run inside the timer's own tick.
    if (timer) {
        timer->stop();
    }
}

bool running(const std::unique_ptr<TimerHandle>& timer) {
    return timer && timer->isActive();
}

QString frameText(const QRectF& f) {
    auto n = [](double v) { return QString::number(v, 'f', 1); };
    return QStringLiteral("(%1, %2, %3, %4)").arg(n(f.x()), n(f.y()), n(f.width()), n(f.height()));
}

}  // namespace

DesktopPetController::DesktopPetController(std::shared_ptr<PetFrameLibrary> library, QObject* parent)
    : QObject(parent), library_(library ? std::move(library) : std::make_shared<PetFrameLibrary>()) {
    scene_ = PetScene::create(QSizeF(200, 200), library_);
    popoverScene_ = PetScene::create(QSizeF(180, 180), library_);
    QPointer<DesktopPetController> self(this);
    scene_->strollHandler = [self] {
        if (self) {
            self->strollRandom();
        }
    };
}

DesktopPetController::~DesktopPetController() {
    delete panel_.data();
}

void DesktopPetController::setStore(PetStore* store) {
    if (store_) {
        disconnect(&store_->companion(), nullptr, this, nullptr);
    }
    store_ = store;
    if (store) {
        connect(&store->companion(), &CompanionState::petScaleChanged, this,
                &DesktopPetController::resizePanel);
    }
    // The panel's scene may have the frames read before this pet shows: at the size they are shown.
    library_->setFrameSide(shownFrameSide());
}

QWidget* DesktopPetController::panel() const {
    return panel_.data();
}

QSizeF DesktopPetController::panelSize() const {
    return PetMotion::panelSize(store_ ? std::optional<double>(store_->companion().petScale())
                                       : std::nullopt);
}

// ---------------------------------------------------------------------------------------------------------------
// Showing and hiding

void DesktopPetController::show() {
    if (panel_) {
        return;
    }
    const QPointer<PetStore> linked = store_;
    if (!linked) {
        return;
    }
    // The pet's frames are read off this thread, and the panel does not wait for them: until the first of
    // them are in, the scene finds none and shows its stand-in. (Frames held at a smaller size show as they
    // are until the larger ones are in.)
    if (!loading_ && loaded_ != scene_->personaId()) {
        loadPersona(scene_->personaId());
    } else if (loading_ && loading_ != scene_->personaId() && !scene_->pet() &&
               !library_->holdsFrames(scene_->personaId())) {
        // Shown for the first time while a pet is on its way: that one, rather than frames of another read
        // here.
        scene_->setPersona(*loading_, /*reread=*/false);
    }
    const QSizeF size = panelSize();
    auto* panel = new PetPanel;
    panel->resize(int(size.width()), int(size.height()));

    auto* content = new DesktopPetView(linked, scene_);
    auto* view = new PetInteractionView(this, content, panel);
    view->setGeometry(panel->rect());
    new PetWindowShape(panel, content);
    connect(view, &PetInteractionView::clicked, linked, &PetStore::petTapped);
    connect(view, &PetInteractionView::clicked, this, &DesktopPetController::clicked);
    connect(view, &PetInteractionView::scrollResize, linked,
            [linked](double delta) { linked->setPetScale(linked->companion().petScale() + delta * 0.003); });
    connect(view, &PetInteractionView::contextMenuRequested, this,
            &DesktopPetController::contextMenuRequested);
    QPointer<DesktopPetController> self(this);
    // A panel whose store is gone shows and does nothing; the next store's show() builds a fresh one.
    connect(linked, &QObject::destroyed, panel, [self] {
        if (self) {
            self->setVisible(false);
        }
    });

    // The primary screen is the one at the origin of the screen-up space; otherwise whatever Qt calls
    // primary.
    QScreen* screen = nullptr;
    for (QScreen* s : QGuiApplication::screens()) {
        if (ScreenSpace::frameOf(*s).topLeft() == QPointF(0, 0)) {
            screen = s;
            break;
        }
    }
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    panel_ = panel;
    if (screen) {
        setPanelFrame(PetMotion::placedFrame(ScreenSpace::visibleFrameOf(*screen), size));
    }
    // The pet stays with the user on every workspace; the window manager reads that before the first map.
    panel->winId();
    if (QWindow* window = panel->windowHandle()) {
        WorkspacePlacement::shared().showOnAll(*window);
    }
    panel->show();
    panel->raise();
    frameSnap();

    if (Env::isOne("ORVIK_DEBUG")) {
        Diagnostics::line("DESKPET", QStringLiteral("shown at ") + frameText(panelFrame()) +
                                         QStringLiteral(" win=") + QString::number(quint64(panel->winId())));
    }
}

void DesktopPetController::setVisible(bool visible) {
    if (visible) {
        show();
        return;
    }
    if (!panel_) {
        return;
    }
    QWidget* panel = panel_;
    panel_ = nullptr;
    // A walk or a flight ends with the window that carried it.
    cancelStroll();
    stopPhysics();
    panel->hide();
    panel->deleteLater();  // the hide item of the panel's own menu may still be on the stack
}

// ---------------------------------------------------------------------------------------------------------------
// Both scenes

void DesktopPetController::setPersona(const QString& personaId) {
    // A scene shown once keeps its picture while the panel is hidden: it would read the frames here.
    if (panel_ || loading_ || scene_->pet() || popoverScene_->pet()) {
        loadPersona(personaId);
        return;
    }
    // Neither scene shows a pet: noting it reads nothing, and the first showing reads its frames.
    loaded_.reset();
    scene_->setPersona(personaId);
    popoverScene_->setPersona(personaId, /*reread=*/false);
}

int DesktopPetController::shownFrameSide() const {
    qreal density = 1;
    for (const QScreen* screen : QGuiApplication::screens()) {
        density = std::max(density, screen->devicePixelRatio());
    }
    const double pet =
        PetMotion::petSide(store_ ? std::optional<double>(store_->companion().petScale()) : std::nullopt);
    const double side = std::max(pet, popoverScene_->size().width());
    return int(std::ceil(side * density));
}

void DesktopPetController::loadPersona(const QString& personaId) {
    loading_ = personaId;
    const int side = shownFrameSide();
    library_->setFrameSide(side);
    library_->load(personaId, this, [this, personaId, side] {
        if (loading_ != personaId) {
            return;  // another pet is on its way
        }
        loading_.reset();
        loaded_ = personaId;
        loadedSide_ = side;
        // Both scenes share the library, which holds the frames just read.
        scene_->setPersona(personaId, /*reread=*/false);
        popoverScene_->setPersona(personaId, /*reread=*/false);
        emit personaShown();
    });
}

const QString& DesktopPetController::personaId() const {
    return scene_->personaId();
}

QList<PetMenuAction> DesktopPetController::catalogActions() const {
    return scene_->catalogActions();
}

void DesktopPetController::setMood(const QString& mood) {
    scene_->setMood(mood);
    popoverScene_->setMood(mood);
}

bool DesktopPetController::react(const PetActionKind& kind) {
    const bool desktop = scene_->react(kind);
    const bool popover = popoverScene_->react(kind);  // asked even when the desktop scene played
    if (desktop && Env::isOne("ORVIK_DEBUG")) {
        // What the pet was asked to play, for whoever watches it from outside (the end-to-end tests).
        Diagnostics::line("DESKPET", QStringLiteral("played ") + kind.rawValue);
    }
    return desktop || popover;
}

void DesktopPetController::emitHearts() {
    scene_->emitHearts();
    popoverScene_->emitHearts();
}

void DesktopPetController::setQuietMode(bool quiet) {
    scene_->quietMode = quiet;
    popoverScene_->quietMode = quiet;
}

void DesktopPetController::setBehaviorMode(PetBehaviorMode mode) {
    SettingKeys::behaviorMode.write(petBehaviorModeText(mode));
    if (mode == PetBehaviorMode::rest) {
        cancelStroll();
    }
    // The new mode applies at the next tick, one second from now.
    for (const auto& s : {scene_, popoverScene_}) {
        s->removeAction(QStringLiteral("director"));
        s->scheduleDirector(1);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The panel frame

QScreen* DesktopPetController::panelScreen() const {
    if (panel_ && panel_->screen()) {
        return panel_->screen();
    }
    return QGuiApplication::primaryScreen();
}

QRectF DesktopPetController::panelFrame() const {
    if (!panel_) {
        return QRectF();
    }
    return ScreenSpace::toUp(QRectF(panel_->geometry()));
}

void DesktopPetController::setPanelFrame(const QRectF& frame) {
    if (!panel_) {
        return;
    }
    const QRect target = ScreenSpace::fromUp(PetMotion::snapped(frame)).toRect();
    if (panel_->geometry() != target) {
        panel_->setGeometry(target);
    }
}

void DesktopPetController::setPanelOrigin(QPointF origin) {
    if (!panel_) {
        return;
    }
    QRectF frame = panelFrame();
    frame.moveTopLeft(origin);  // screen-up: the bottom-left corner
    setPanelFrame(frame);
}

void DesktopPetController::frameSnap() {
    if (!panel_) {
        return;
    }
    const QRectF frame = panelFrame();
    const QRectF rounded = PetMotion::snapped(frame);
    if (rounded != frame) {
        setPanelFrame(rounded);
    }
}

void DesktopPetController::resizePanel() {
    if (!panel_) {
        return;
    }
    // A pet grown past the size its frames were read at gets them read again; a smaller one draws them down.
    if (loaded_ && !loading_ && shownFrameSide() > loadedSide_) {
        loadPersona(*loaded_);
    }
    setPanelFrame(PetMotion::resizedFrame(panelFrame(), panelSize()));
    frameSnap();
}

void DesktopPetController::recoverIfOffscreen() {
    if (!panel_) {
        return;
    }
    QScreen* screen = panelScreen();
    if (!screen) {
        return;
    }
    const QRectF frame = panelFrame();
    const QPointF o =
        PetMotion::recoveredOrigin(frame, ScreenSpace::visibleFrameOf(*screen), PetMotion::kKeepVisible);
    if (o != frame.topLeft()) {
        setPanelOrigin(QPointF(PetMotion::roundPt(o.x()), PetMotion::roundPt(o.y())));
    }
    frameSnap();
}

// ---------------------------------------------------------------------------------------------------------------
// Catching and throwing

void DesktopPetController::catchPet() {
    stopPhysics();
    cancelStroll();
}

bool DesktopPetController::throwing() const {
    return running(physicsTimer_);
}

void DesktopPetController::stopPhysics() {
    stop(physicsTimer_);
    scene_->setTossed(false);
}

void DesktopPetController::throwPet(double vx, double vy) {
    if (std::hypot(vx, vy) <= PetMotion::kMinThrowSpeed || !panel_) {
        return;
    }
    scene_->setTossed(true);
    vel_ = QPointF(vx, vy);
    stop(physicsTimer_);
    QPointer<DesktopPetController> self(this);
    physicsTimer_ = Clock::shared().start(kTick, true, this, [self] {
        if (self) {
            self->physicsStep();
        }
    });
}

void DesktopPetController::physicsStep() {
    QScreen* screen = panelScreen();
    if (!panel_ || !screen) {
        stopPhysics();
        return;
    }
    const PetMotion::ThrowStep step =
        PetMotion::physicsStep(panelFrame(), vel_, ScreenSpace::visibleFrameOf(*screen));
    vel_ = step.velocity;
    setPanelOrigin(step.origin);
    if (step.landed) {
        stopPhysics();
        frameSnap();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Strolls

void DesktopPetController::strollRandom() {
    QScreen* screen = panelScreen();
    if (!panel_ || !screen || strolling_) {
        return;
    }
    const bool reverse = Random::chance(0.5);
    const double candidate = Random::uniform(140, 380);
    if (const auto dx =
            PetMotion::strollDelta(panelFrame(), ScreenSpace::visibleFrameOf(*screen), reverse, candidate)) {
        stroll(*dx, 90);
    }
}

void DesktopPetController::stroll(double dx, double speed) {
    if (!panel_ || std::abs(dx) <= PetMotion::kMinStroll || strolling_) {
        return;
    }
    strolling_ = true;
    scene_->beginGait(dx);
    strollX0_ = panelFrame().x();
    strollDx_ = dx;
    strollDuration_ = PetMotion::strollDuration(dx, speed);
    strollStartMs_ = Clock::shared().nowMs();
    stop(strollTimer_);
    QPointer<DesktopPetController> self(this);
    strollTimer_ = Clock::shared().start(kTick, true, this, [self] {
        if (self) {
            self->strollTick();
        }
    });
}

void DesktopPetController::strollTick() {
    if (!panel_) {
        cancelStroll();
        return;
    }
    const double t = std::min(1.0, (Clock::shared().nowMs() - strollStartMs_) / 1000.0 / strollDuration_);
    const double e = PetMotion::easeInOut(t);
    setPanelOrigin(QPointF(PetMotion::roundPt(strollX0_ + strollDx_ * e), panelFrame().y()));
    if (t >= 1) {
        finishStroll();
    }
}

void DesktopPetController::finishStroll() {
    stop(strollTimer_);
    strolling_ = false;
    scene_->endGait();
    frameSnap();
    recoverIfOffscreen();
}

void DesktopPetController::cancelStroll() {
    if (!strolling_) {
        return;
    }
    stop(strollTimer_);
    strolling_ = false;
    scene_->endGait();
}

}  // namespace orvik
