#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <memory>

#include "app/AppEvents.h"
#include "app/TrayFrameCache.h"
#include "app/TrayHostCheck.h"
#include "app/TrayIconAnimator.h"
#include "cloud/CloudConfig.h"
#include "platform/HttpClients.h"
#include "voice/Speaker.h"

class QMenu;

namespace orvik {

class AuthSession;
class DesktopPetController;
class PetFrameLibrary;
class PetMenuHandler;
class PetStore;
class PetStudioWindowController;
class PetView;
class Popover;
class SettingsWindowController;
class ResumeWatcher;
class TimerHandle;
class TrayIcon;
class UrlHandover;

// The program as the user starts it: no window, one tray icon whose pet animates, the panel in a popover
// under it (on a desktop without a tray host, the desktop pet instead, with the panel beside it); or, when a
// developer-mode variable asks for one, that mode instead. Lives as long as the process
// and owns what the program is made of: the HTTP clients, the cloud configuration, the account session, the
// speaker, the pets' frames, the desktop pet with its menu, the store and the windows, wired together here.
class OrvikApp : public QObject {
    Q_OBJECT
public:
    OrvikApp();
    ~OrvikApp() override;

    // "orvikpal" URLs on the command line (the desktop opens such a link by starting us with it) go to the
    // instance that already runs. True when it took them and this process should end; otherwise the URLs are
    // kept and opened here once the shell is up.
    bool handOverLaunchUrls(const QStringList& arguments);

    // The start-up sequence: appearance, developer mode or the tray shell, the delayed update check.
    void start();

    // Opens or closes the panel under the tray icon; without a tray host, beside the desktop pet.
    void togglePopover();
    // Applies the chosen appearance to the application, the popover and the settings window (on
    // AppEvents::appearanceChanged).
    void applyAppearance();
    // URLs opened in the application: each goes to the sign-in session, which takes only its callbacks.
    void openUrls(const QList<QUrl>& urls);

    PetStore* store() const { return store_.get(); }
    TrayIcon* tray() const { return tray_.get(); }
    Popover* popover() const { return popover_.get(); }
    // The panel in the popover, built the first time it is needed (normally when it first opens): until then
    // nobody sees it, and it reads everything it shows from the store as it is built.
    PetView* panel();
    DesktopPetController* desktopPet() const { return desktopPet_.get(); }
    SettingsWindowController* settings() const { return settings_.get(); }
    PetStudioWindowController* studio() const { return studio_.get(); }
    // Tells the store's loops when the machine woke from a suspend.
    ResumeWatcher* resumeWatcher() const { return resumeWatcher_.get(); }
    AppEvents& events() { return events_; }
    // The account session; made on first use, so a process that only hands URLs over never reads the
    // keychain.
    AuthSession& auth();

private:
    void buildShell();
    void showPanelOnStart();
    // The panel that closes on a click elsewhere closes before it brings a window of ours to the front; the
    // one the start-up variable opened stays until it is toggled.
    void closeTransientPanel();
    void showPetOnStart();
    void setTrayLook(const TrayIconAnimator::Look& look);
    // Ends the process with `code` once the event loop runs (or at once when it already runs).
    static void finish(int code);

    // The launch update check of the update gate.
    void runLaunchUpdateCheck();

    // Declared in the order they are made: what is handed on outlives what it is handed to.
    AppEvents events_;
    HttpClients http_;
    CloudConfig cloudConfig_;
    std::unique_ptr<AuthSession> auth_;
    Speaker speaker_{http_.general};
    // Goes after everything that reads frames: what is left on the frame decoders' threads (the tray's cut
    // of a pet's frames; a frame library waits for its own reads only) ends while the image system is up.
    struct FrameThreadsDrain {
        ~FrameThreadsDrain();
    } frameThreadsDrain_;
    std::shared_ptr<PetFrameLibrary> frames_;
    std::unique_ptr<DesktopPetController> desktopPet_;
    std::unique_ptr<PetMenuHandler> petMenu_;
    std::unique_ptr<PetStore> store_;
    std::unique_ptr<ResumeWatcher> resumeWatcher_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<SettingsWindowController> settings_;
    std::unique_ptr<PetStudioWindowController> studio_;
    std::unique_ptr<Popover> popover_;
    std::unique_ptr<UrlHandover> handover_;
    TrayFrameCache::Loader trayFrames_;
    TrayIconAnimator animator_;
    TrayHostCheck trayHost_;
    QString shownTitle_;
    QList<QUrl> launchUrls_;
};

}  // namespace orvik
