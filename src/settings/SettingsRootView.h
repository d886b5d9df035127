#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "settings/FollowsPalette.h"
#include "settings/SettingsLinks.h"
#include "settings/SettingsSectionID.h"
#include "settings/SettingsViewState.h"

class QListWidget;
class QVBoxLayout;

namespace orvik {

class AuthSession;
class PetStore;
class VisiblePet;

// The content of the settings window: the sidebar of sections and the detail pane with the selected section's
// page. A page is built anew each time its section is selected; what must outlive that lives in the view
// state, which lasts as long as this view (one window). When the view first comes on screen it starts one
// cloud sync and one quick rescan of the agents. Whatever the window shows as chosen (the sidebar's row,
// selections, sliders) takes the theme colour the user picked, in either appearance.
class SettingsRootView : public FollowsPalette<QWidget> {
    Q_OBJECT
public:
    // `pet` is the desktop pet that the last page's switch acts on; none in runs without one.
    SettingsRootView(PetStore& store, AuthSession& auth, VisiblePet* pet, QWidget* parent = nullptr);
    // With everything the application hands the window: also the remote configuration and the update
    // download.
    SettingsRootView(PetStore& store, const SettingsLinks& links, QWidget* parent = nullptr);

    // The selected section; none when the user deselected every row (the pane then shows the account page).
    std::optional<SettingsSectionID> section() const { return section_; }
    // Selects a section in the sidebar, as a click on its row does.
    void selectSection(std::optional<SettingsSectionID> section);
    // The page in the detail pane.
    QWidget* detailForm() const { return detail_; }
    SettingsViewState& viewState() { return state_; }

    // "<short version> (<build>)": each value trimmed, "?" when missing or blank.
    static QString appVersionLabel(const std::optional<QString>& shortVersion,
                                   const std::optional<QString>& build);
    // The label of this build.
    static QString appVersionLabel();

signals:
    // The window is closing.
    void closing();
    // The user chose another display mode on the look page; the setting holds it already.
    void appearanceChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void applyColours() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void followSidebar();
    void showDetail(SettingsSectionID section);

    QPointer<PetStore> store_;
    QPointer<AuthSession> auth_;
    VisiblePet* pet_ = nullptr;
    const CloudConfig* cloudConfig_ = nullptr;
    UpdateDownload downloadUpdate_;
    UpdateCheck checkUpdate_;
    std::function<bool()> trayHost_;
    SettingsViewState state_;
    std::optional<SettingsSectionID> section_ = SettingsSectionID::account;
    bool appeared_ = false;
    QListWidget* sidebar_ = nullptr;
    QVBoxLayout* pane_ = nullptr;
    QWidget* detail_ = nullptr;
};

}  // namespace orvik
