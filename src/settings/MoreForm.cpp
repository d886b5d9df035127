/*
 * Fills a settings page from top to bottom in its constructor: the desktop section, the about
 * section with version, name and update row, and a quit button. The page keeps nothing itself; the
 * two update functions are moved into the update row, and the tray question is answered while
 * building.
 */
#include "settings/MoreForm.h"

#include <QCoreApplication>
#include <QPushButton>

#include "settings/AppUpdateSettingsRow.h"
#include "settings/ButtonRow.h"
#include "settings/FormSection.h"
#include "settings/SettingsRootView.h"
#include "settings/SettingsSection.h"
#include "settings/ToneLabel.h"

namespace orvik {

MoreForm::MoreForm(VisiblePet* pet, QWidget* parent)
    : MoreForm(pet, UpdateDownload(), UpdateCheck(), {}, parent) {}

MoreForm::MoreForm(VisiblePet* pet, UpdateDownload download, UpdateCheck check,
                   std::function<bool()> trayHost, QWidget* parent)
    : SettingsForm(parent) {
    setObjectName(QStringLiteral("moreForm"));
    // The flag is true only if a trayHost function was given and answers false; an empty one
    // counts as a tray being there. It is asked once, so a later change shows only when the page
    // is built anew.
    addSection(QStringLiteral("桌面"))->addRow(new SettingsSection(pet, trayHost && !trayHost()));

    FormSection* about = addSection(
        QStringLiteral("关于"),
        QStringLiteral(
            "若需反馈问题，请一并说明此处显示的版本号。早期内测可在此检查更新，无需每次手工传安装包。"));
    auto* version = new ToneLabel(SettingsRootView::appVersionLabel(), PanelStyle::TextStyle::body,
                                  ToneLabel::Tone::secondary);
    version->setObjectName(QStringLiteral("appVersion"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    about->addLabeledRow(QStringLiteral("版本"), version);
    about->addLabeledRow(
        QStringLiteral("名称"),
        new ToneLabel(QStringLiteral("Orvik"), PanelStyle::TextStyle::body, ToneLabel::Tone::secondary));
    about->addRow(new AppUpdateSettingsRow(std::move(download), std::move(check)));

    QPushButton* quit = ButtonRow::button("quit", QStringLiteral("退出 Orvik"), /*destructive=*/true);
    // Quits the whole application, not just the settings window.
    connect(quit, &QPushButton::clicked, qApp, &QCoreApplication::quit);
    addSection(QString())->addRow(ButtonRow::row({quit}));
}

}  // namespace orvik
