/*
 * Checks the list of sections and the view that shows one page for the chosen section. Selection
 * takes two paths here, through the sidebar's rows and through selectSection(), and both end in a
 * newly shown form below the same view. State that must survive a page switch lives in the view's
 * viewState(), not in the form. The tests on the view build it over the fixture's store, and the
 * last one saves a picture of each page.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>

#include "SettingsFixture.h"
#include "platform/Appearance.h"
#include "settings/AccountForm.h"
#include "settings/AgentsForm.h"
#include "settings/LookForm.h"
#include "settings/MonitorForm.h"
#include "settings/MoreForm.h"
#include "settings/PetForm.h"
#include "settings/SettingsRootView.h"
#include "settings/SwitchRow.h"
#include "settings/VoiceForm.h"
#include "store/PetStore.h"
#include "ui/ToggleSwitch.h"

using namespace orvik;

namespace {

class SettingsRootViewTest : public test::SettingsFixture {};

}  // namespace

// The lists are filled in the order of all(), so comparing them fixes the order as well as the
// values. Each raw value must also lead back to its own id.
TEST(SettingsSections, SevenInOrderKnownOnlyByTheirExactRawValue) {
    QStringList raw;
    QStringList titles;
    QStringList symbols;
    for (const SettingsSectionInfo& s : SettingsSections::all()) {
        raw << s.rawValue;
        titles << s.title;
        symbols << s.symbol;
        EXPECT_EQ(SettingsSections::fromRawValue(s.rawValue), s.id);
        EXPECT_EQ(SettingsSections::info(s.id).rawValue, s.rawValue);
    }
    EXPECT_EQ(raw, QStringList({"account", "agents", "monitor", "voice", "pet", "look", "more"}));
    EXPECT_EQ(titles, QStringList({"账号", "接入", "监控", "语音", "宠物", "外观", "其他"}));
    EXPECT_EQ(symbols, QStringList({"person.crop.circle", "link", "chart.bar", "speaker.wave.2", "pawprint",
                                    "paintpalette", "ellipsis.circle"}));
    // The match is exact: no change of case for "Account", no trimming for " pet", and no default
    // section for an empty or unknown value.
    for (const char* unknown : {"", "Account", " pet", "settings"}) {
        EXPECT_FALSE(SettingsSections::fromRawValue(QString::fromUtf8(unknown))) << unknown;
    }
}

TEST(SettingsRootView, AppVersionLabelTrimsEachPartAndMarksAMissingOne) {
    // A part that is blank after trimming counts as missing: " \n " gives "?" just as an absent
    // value does, while " 2.0 " becomes "2.0".
    const struct {
        std::optional<QString> shortVersion;
        std::optional<QString> build;
        QString label;
    } cases[] = {
        {"1.4.2", "37", "1.4.2 (37)"},  {" 2.0 ", "", "2.0 (?)"}, {std::nullopt, std::nullopt, "? (?)"},
        {"\n3.1\t", " \n ", "3.1 (?)"}, {"", "12", "? (12)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsRootView::appVersionLabel(c.shortVersion, c.build), c.label)
            << c.label.toStdString();
    }
}

TEST_F(SettingsRootViewTest, EachSidebarRowShowsItsPageAndNoSelectionShowsTheAccountPage) {
    PetStore& store = makeStore();
    SettingsRootView view(store, auth(), &recordingPet);
    auto* sidebar = view.findChild<QListWidget*>("sidebar");
    ASSERT_NE(sidebar, nullptr);
    ASSERT_EQ(sidebar->count(), 7);
    EXPECT_EQ(sidebar->item(0)->text(), "账号");
    EXPECT_EQ(sidebar->item(6)->text(), "其他");
    EXPECT_TRUE(sidebar->item(0)->isSelected());

    // inherits() compares the meta-object's class name, so the namespace has to be part of the
    // string. No form at all counts as the wrong page.
    const auto pageIs = [&view](const char* className) {
        return view.detailForm() != nullptr && view.detailForm()->inherits(className);
    };
    // Account comes last because its row is selected from the start. Selecting it first would
    // change nothing and so would not test the switch.
    const struct {
        int row;
        SettingsSectionID section;
        const char* page;
    } rows[] = {
        {1, SettingsSectionID::agents, "orvik::AgentsForm"},
        {2, SettingsSectionID::monitor, "orvik::MonitorForm"},
        {3, SettingsSectionID::voice, "orvik::VoiceForm"},
        {4, SettingsSectionID::pet, "orvik::PetForm"},
        {5, SettingsSectionID::look, "orvik::LookForm"},
        {6, SettingsSectionID::more, "orvik::MoreForm"},
        {0, SettingsSectionID::account, "orvik::AccountForm"},
    };
    for (const auto& r : rows) {
        sidebar->item(r.row)->setSelected(true);  // as a click on the row
        EXPECT_EQ(view.section(), r.section) << r.row;
        EXPECT_TRUE(pageIs(r.page)) << r.page;
    }

    // Leaves the account page first; otherwise the loop's last page would still be showing and the
    // check after clearing would prove nothing.
    sidebar->item(4)->setSelected(true);
    sidebar->clearSelection();
    // The section stays empty even though the account page is shown: the fallback picks a page,
    // not a selection.
    EXPECT_EQ(view.section(), std::nullopt);
    EXPECT_TRUE(pageIs("orvik::AccountForm"));
    // Replaced forms may live on until pending events have run, so they are counted only after
    // this.
    test::StoreFixture::settle();
    EXPECT_EQ(view.findChildren<SettingsForm*>().size(), 1);  // the pages shown before are gone
}

TEST_F(SettingsRootViewTest, ViewStateOutlivesPageSwitchesButNotTheView) {
    PetStore& store = makeStore();
    auto view = std::make_unique<SettingsRootView>(store, auth(), nullptr);
    EXPECT_FALSE(view->viewState().loggingIn());
    EXPECT_EQ(view->viewState().chatEntitlement(), "—");
    EXPECT_EQ(view->viewState().imageEntitlement(), "—");
    EXPECT_EQ(view->viewState().entBusyCap(), std::nullopt);
    EXPECT_EQ(view->viewState().entMessage(), "");

    // Set on the view while the account page is open, then read after that page has been left and
    // opened again.
    view->viewState().setChatEntitlement("已开通");
    view->selectSection(SettingsSectionID::agents);
    view->selectSection(SettingsSectionID::account);
    EXPECT_EQ(view->viewState().chatEntitlement(), "已开通");

    // The new view is built before the assignment destroys the old one. It must start with "—"
    // even while the old view still holds "已开通".
    view = std::make_unique<SettingsRootView>(store, auth(), nullptr);
    EXPECT_EQ(view->viewState().chatEntitlement(), "—");
}

TEST_F(SettingsRootViewTest, TheTrayHostLinkReachesTheDesktopPetSwitch) {
    PetStore& store = makeStore();
    for (const bool tray : {true, false}) {
        SettingsLinks links{auth(), &recordingPet};
        // Captures the loop's value by copy, and each pass builds its own view, so the switch is
        // tested with and without a tray host.
        links.trayHost = [tray] { return tray; };
        SettingsRootView view(store, links);
        view.selectSection(SettingsSectionID::more);
        // Takes the first SwitchRow found, so this relies on the desktop pet's switch coming first
        // on the page.
        const auto* row = view.findChild<SwitchRow*>();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->toggle()->isEnabled(), tray);
    }
}

// Pictures of every page in both appearances, kept for people to look at.
TEST_F(SettingsRootViewTest, PagesDrawInBothAppearances) {
    PetStore& store = makeStore();
    // Below the build folder, with names such as pet-dark.png: seven sections in two appearances
    // make 14 files, and a later run writes over them.
    const QString dir = QStringLiteral(ORVIK_BINARY_DIR) + "/test-artifacts/settings";
    QDir().mkpath(dir);
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        SettingsRootView view(store, auth(), &recordingPet);
        // Set once, before the pages are chosen, so a form created by selectSection() has to take
        // its colours from the view.
        view.setPalette(AppearancePalette::forAppearance(appearance));
        view.resize(760, 540);
        for (const SettingsSectionInfo& s : SettingsSections::all()) {
            view.selectSection(s.id);
            const QImage picture = view.grab().toImage();
            // An empty picture ends the test, while a failed save is only reported and the
            // remaining pages are still drawn.
            ASSERT_FALSE(picture.isNull());
            const QString name =
                dir + "/" + s.rawValue + (appearance == Appearance::dark ? "-dark" : "-light") + ".png";
            EXPECT_TRUE(picture.save(name)) << name.toStdString();
        }
    }
}
