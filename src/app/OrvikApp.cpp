#include "app/OrvikApp.h"

#include <QApplication>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QtConcurrentRun>
#include <chrono>

#include "app/AppUpdateGate.h"
#include "app/AppearanceController.h"
#include "app/DevModeRunner.h"
#include "app/DevModes.h"
#include "app/Popover.h"
#include "app/TextForms.h"
#include "app/TrayFrameCache.h"
#include "app/TrayIcon.h"
#include "cloud/AuthSession.h"
#include "companion/Personas.h"
#include "core/Diagnostics.h"
#include "core/Notifier.h"
#include "desktop/DesktopPetController.h"
#include "desktop/PetMenuHandler.h"
#include "panel/PanelHeader.h"
#include "panel/PersonaBar.h"
#include "panel/PetProfileCard.h"
#include "panel/PetTab.h"
#include "panel/PetView.h"
#include "pet/OrvikSprites.h"
#include "pet/PetFrameLibrary.h"
#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/ResumeWatcher.h"
#include "platform/UrlHandover.h"
#include "settings/SettingsWindowController.h"
#include "store/PetStore.h"
#include "studio/PetStudioWindowController.h"

namespace orvik {

namespace {

using namespace std::chrono_literals;

constexpr auto kShowPanelDelay = 600ms;
constexpr auto kUpdateCheckDelay = 1200ms;

// The emoji drawn into an icon: a tray shows images, not text.
QIcon emojiIcon(const QString& text) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPixelSize(text.size() > 2 ? 30 : 52);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
    return QIcon(pixmap);
}

// What of an opened URL may be logged: a callback carries its one-time code in the query.
QString loggable(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

}  // namespace

OrvikApp::OrvikApp()
    : trayFrames_(this, [this] { animator_.reload(); }),
      animator_([this](const QString& petId, double px) { return trayFrames_(petId, px); }),
      trayHost_(&QSystemTrayIcon::isSystemTrayAvailable) {}

OrvikApp::~OrvikApp() = default;

OrvikApp::FrameThreadsDrain::~FrameThreadsDrain() {
    PetFrameLibrary::decodeThreads().waitForDone();
}

AuthSession& OrvikApp::auth() {
    if (!auth_) {
        auth_ = std::make_unique<AuthSession>(http_.general, &cloudConfig_);
    }
    return *auth_;
}

bool OrvikApp::handOverLaunchUrls(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments[i], QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("orvikpal")) {
            launchUrls_ << url;
        }
    }
    if (launchUrls_.isEmpty()) {
        return false;
    }
    if (UrlHandover::forward(UrlHandover::defaultSocketNames(), launchUrls_)) {
        Diagnostics::line("URL",
                          QStringLiteral("handed %1 URL(s) to the running instance").arg(launchUrls_.size()));
        return true;
    }
    return false;
}

void OrvikApp::start() {
    // A tray program has no dock entry to hide on Linux; closing its last window must not end it (main sets
    // that).
    AppearancePalette::apply(AppearanceController::chosenAppearance());
    connect(&events_, &AppEvents::appearanceChanged, this, &OrvikApp::applyAppearance);

    if (const auto mode = selectDevMode(QProcessEnvironment::systemEnvironment())) {
        // Only the render mode has a store: the panel it draws needs one.
        DevModeRunner::run(http_, *mode, &OrvikApp::finish, [this] {
            return std::make_unique<PetStore>(StoreLinks{http_, cloudConfig_, auth(), speaker_, nullptr});
        });
        return;
    }

    // One tray pet per user, whether or not a place for the hand-over socket can be had; no callback goes
    // where someone else listens.
    handover_ = std::make_unique<UrlHandover>();
    const UrlHandover::Claim claim = handover_->claim();
    switch (claim) {
        case UrlHandover::Claim::otherInstance:
            Diagnostics::line("APP", QStringLiteral("already running"));
            finish(0);
            return;
        case UrlHandover::Claim::listening:
            break;
        case UrlHandover::Claim::lockOnly:
            Diagnostics::line("URL",
                              QStringLiteral("cannot receive sign-in callbacks: no place for the hand-over "
                                             "socket can be used (%1); %2 keeps this the one instance")
                                  .arg(handover_->problems(), handover_->lockPath()));
            break;
        case UrlHandover::Claim::unguarded:
            Diagnostics::line("URL",
                              QStringLiteral("cannot receive sign-in callbacks, and another start would "
                                             "run beside this one: %1")
                                  .arg(handover_->problems()));
            break;
    }
    connect(handover_.get(), &UrlHandover::urlsReceived, this, &OrvikApp::openUrls);
    // What a bake cut short left is cleared by the one instance only: one beside it could be baking.
    if (claim != UrlHandover::Claim::unguarded) {
        (void)QtConcurrent::run(&OrvikSprites::removeCutBakes);
    }

    buildShell();

    if (!launchUrls_.isEmpty()) {
        openUrls(std::exchange(launchUrls_, {}));
    }
    Diagnostics::line("APP", QStringLiteral("started"));

    if (Env::isOne("ORVIK_SKIP_UPDATE_CHECK")) {
        return;
    }
    Clock::shared().singleShot(kUpdateCheckDelay, this, [this] { runLaunchUpdateCheck(); });
}

void OrvikApp::buildShell() {
    frames_ = std::make_shared<PetFrameLibrary>();
    desktopPet_ = std::make_unique<DesktopPetController>(frames_);
    petMenu_ = std::make_unique<PetMenuHandler>(*desktopPet_);
    connect(desktopPet_.get(), &DesktopPetController::contextMenuRequested, petMenu_.get(),
            &PetMenuHandler::popup);
    store_ = std::make_unique<PetStore>(StoreLinks{http_, cloudConfig_, auth(), speaker_, desktopPet_.get()});
    desktopPet_->setStore(store_.get());
    petMenu_->setStore(store_.get());
    (void)store_->bootstrapCloud();
    resumeWatcher_ = std::make_unique<ResumeWatcher>();
    connect(resumeWatcher_.get(), &ResumeWatcher::resumed, store_.get(), &PetStore::wakeLoops);

    menu_ = std::make_unique<QMenu>();
    menu_->addAction(QStringLiteral("退出"), qApp, &QApplication::quit);
    tray_ = std::make_unique<TrayIcon>(menu_.get());
    tray_->setToolTip(QStringLiteral("Orvik"));
    connect(tray_.get(), &TrayIcon::triggered, this, &OrvikApp::togglePopover);
    animator_.drive(
        this,
        [this]() -> std::optional<TrayIconAnimator::Inputs> {
            if (tray_ == nullptr || store_ == nullptr || !trayHost_.available()) {
                return std::nullopt;
            }
            return TrayIconAnimator::Inputs{desktopPet_->personaId(),
                                            store_->monitor().pendingApproval().has_value()};
        },
        [this](const TrayIconAnimator::Look& look) { setTrayLook(look); },
        [this](const QList<QImage>& reel, int first) {
            shownTitle_.clear();
            return tray_->play(reel, first, TrayIconAnimator::kInterval);
        });
    // A tray that comes after the program (or after the last one went) gets the pet's frames, not the still
    // picture the icon held while no tray was there.
    connect(tray_.get(), &TrayIcon::docked, this, [this] {
        trayHost_.forget();
        animator_.wake();
    });
    // The pet's first frame is in place before the icon shows; the emoji is drawn only where there is none
    // (a tray shows images, so an icon is set in any case).
    if (!tray_->hasLook()) {
        setTrayLook({QImage(), TrayIconAnimator::kEmoji, QIcon()});
    }
    tray_->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a tray host the desktop pet is the way in: it is out whatever its switch says (after the
        // store has applied the switch), and a click on it opens the panel beside it.
        Diagnostics::line("APP",
                          QStringLiteral("no tray host found (neither a status-notifier watcher nor an "
                                         "XEmbed tray): a click on the desktop pet opens the panel"));
        QMetaObject::invokeMethod(
            desktopPet_.get(), [pet = desktopPet_.get()] { pet->show(); }, Qt::QueuedConnection);
    }
    connect(desktopPet_.get(), &DesktopPetController::clicked, this, [this] {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            togglePopover();
        }
    });

    settings_ = std::make_unique<SettingsWindowController>(SettingsLinks{
        auth(), desktopPet_.get(), &AppearanceController::chosenAppearance, &cloudConfig_,
        [this](AppReleaseFeed feed, std::optional<QUrl> feedURL) {
            return AppUpdateGate::downloadOrOpenSite(http_.general, std::move(feed), std::move(feedURL));
        },
        [this](QUrl feedURL, qint64 localBuild) {
            return AppUpdate::check(std::move(feedURL), localBuild, http_.general);
        },
        &QSystemTrayIcon::isSystemTrayAvailable});
    connect(settings_.get(), &SettingsWindowController::appearanceChanged, &events_,
            &AppEvents::postAppearanceChanged);
    popover_ = std::make_unique<Popover>();
    studio_ = std::make_unique<PetStudioWindowController>(
        PetStudioLinks{&auth(), &AppearanceController::chosenAppearance});
    AppearanceController::applyTo(popover_.get(), AppearanceController::chosenAppearance());

    // What the icon shows changes only with these; between them a still icon needs no ticks.
    const auto wake = [this] { animator_.wake(); };
    connect(&store_->companion(), &CompanionState::personaChanged, this, wake, Qt::QueuedConnection);
    // The icon shows the desktop pet's pet, which a switch changes once its frames are read.
    connect(desktopPet_.get(), &DesktopPetController::personaShown, this, wake);
    // The pet's window comes forward when its frames are read, which can be after the user opened the panel:
    // the panel they are using stays in front of it.
    connect(desktopPet_.get(), &DesktopPetController::personaShown, this, [this] {
        if (popover_ != nullptr && popover_->isVisible()) {
            popover_->raise();
        }
    });
    connect(&store_->monitor(), &MonitorState::pendingApprovalChanged, this, wake);
    connect(&store_->creation(), &CreationState::genCompletedSetsChanged, this, wake);
    connect(&store_->creation(), &CreationState::genOutcomeChanged, this, wake);

    if (Env::nonEmpty("ORVIK_SHOW_PANEL")) {
        showPanelOnStart();
    }
    if (Env::isOne("ORVIK_SHOW_PET")) {
        showPetOnStart();
    }
}

PetView* OrvikApp::panel() {
    if (popover_ == nullptr || store_ == nullptr) {
        return nullptr;
    }
    if (auto* built = qobject_cast<PetView*>(popover_->content())) {
        return built;
    }
    auto* panel = new PetView(*store_, desktopPet_->popoverScene());
    connect(panel, &PetView::settingsRequested, this, [this] {
        if (store_ != nullptr) {
            closeTransientPanel();
            settings_->show(*store_);
        }
    });
    connect(panel, &PetView::createStudioRequested, this, [this] {
        if (store_ != nullptr) {
            closeTransientPanel();
            studio_->showCreate(*store_);
        }
    });
    connect(panel, &PetView::studioEditRequested, this, [this] {
        if (store_ != nullptr) {
            closeTransientPanel();
            studio_->showEdit(*store_, std::nullopt);
        }
    });
    popover_->setContent(panel);
    return panel;
}

void OrvikApp::closeTransientPanel() {
    // Left open, the panel would stand in front of the window it brings to the front. A window that is
    // already open is merely raised, and nothing else closes the panel on the way.
    if (popover_ != nullptr && popover_->isTransient()) {
        popover_->close();
    }
}

void OrvikApp::showPanelOnStart() {
    if (const auto id = Env::value("ORVIK_PERSONA_ID")) {
        if (const auto persona = Personas::find(*id)) {
            store_->setPersona(*persona);
        }
    }
    popover_->setTransient(false);
    QPointer<OrvikApp> self(this);
    Clock::shared().singleShot(kShowPanelDelay, this, [self] {
        if (self == nullptr) {
            return;
        }
        self->togglePopover();
        const bool shown = self->popover_ != nullptr && self->popover_->isVisible();
        const QRect button = self->tray_ != nullptr && QSystemTrayIcon::isSystemTrayAvailable()
                                 ? self->tray_->geometry()
                                 : QRect();
        Diagnostics::line("SHOWPANEL", QStringLiteral("shown=") +
                                           (shown ? QStringLiteral("true") : QStringLiteral("false")) +
                                           QStringLiteral(" btnWin=") + TextForms::rect(QRectF(button)));
        // Where the gear (and, on the pet tab, the ways into the studio) are on screen, for tests that press
        // them as a user would.
        const PetView* panel = shown ? self->panel() : nullptr;
        if (panel != nullptr && Env::isOne("ORVIK_DEBUG")) {
            const auto place = [](const char* name, const QWidget* widget) {
                Diagnostics::line("SHOWPANEL",
                                  QLatin1String(name) + QLatin1Char('=') +
                                      TextForms::rect(QRectF(widget->mapToGlobal(QPoint()), widget->size())));
            };
            place("gear", panel->header()->gear());
            if (panel->tab() == MainPanelTab::pet) {
                place("personaMenu", panel->petTab()->personaBar()->menuButton());
                place("studioEdit", panel->petTab()->profileCard()->studioButton());
            }
        }
    });
}

void OrvikApp::showPetOnStart() {
    if (const auto id = Env::value("ORVIK_PERSONA_ID")) {
        if (const auto persona = Personas::find(*id)) {
            store_->setPersona(*persona);
        } else {
            desktopPet_->setPersona(*id);
            animator_.wake();
        }
    }
    desktopPet_->show();
    store_->showReply(QStringLiteral("代码跑通啦～闻到效率的味道，有点想喝奶茶。"));
}

void OrvikApp::setTrayLook(const TrayIconAnimator::Look& look) {
    if (!look.image.isNull()) {
        shownTitle_.clear();
        tray_->setLook(look.image, look.icon);
        return;
    }
    // The emoji stays the same for many ticks; draw it only when it changes.
    if (look.title != shownTitle_) {
        shownTitle_ = look.title;
        tray_->setLook(QImage(), emojiIcon(look.title));
    }
}

void OrvikApp::togglePopover() {
    if (popover_ == nullptr) {
        return;
    }
    if (popover_->isVisible()) {
        popover_->close();
        return;
    }
    if (popover_->closedByItsOpener()) {
        return;
    }
    panel();
    if (tray_ != nullptr && QSystemTrayIcon::isSystemTrayAvailable()) {
        popover_->showRelativeTo(tray_->geometry());
        return;
    }
    // No tray host: the panel opens beside the desktop pet.
    QWidget* pet = nullptr;
    if (desktopPet_ != nullptr) {
        desktopPet_->show();
        pet = desktopPet_->panel();
    }
    popover_->showBeside(pet != nullptr ? pet->frameGeometry() : QRect());
}

void OrvikApp::applyAppearance() {
    const std::optional<Appearance> appearance = AppearanceController::chosenAppearance();
    AppearancePalette::apply(appearance);
    if (popover_ != nullptr) {
        AppearanceController::applyTo(popover_.get(), appearance);
        AppearanceController::applyTo(popover_->content(), appearance);
    }
    if (settings_ != nullptr) {
        settings_->applyAppearance();
    }
}

void OrvikApp::openUrls(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        Diagnostics::line("URL", QStringLiteral("open ") + loggable(url));
        (void)auth().handleOpenURL(url);
    }
}

void OrvikApp::finish(int code) {
    QMetaObject::invokeMethod(
        qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void OrvikApp::runLaunchUpdateCheck() {
    AppUpdateGate::checkOnLaunch(http_.general);
}

}  // namespace orvik
