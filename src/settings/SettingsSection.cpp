/*
 * Builds one switch row for the pet and, only where there is a tray, ties the user's turns of it
 * to the pet's visibility.
 */
#include "settings/SettingsSection.h"

#include <QVBoxLayout>

#include "core/SettingKeys.h"
#include "settings/SwitchRow.h"
#include "store/VisiblePet.h"

namespace orvik {

SettingsSection::SettingsSection(VisiblePet* pet, bool withoutTray, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("desktopPetSwitch"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    desktopPet_ = new SwitchRow(SettingKeys::desktopPet, QStringLiteral("桌面悬浮宠物"),
                                QStringLiteral("关掉后只保留托盘图标；右键悬浮宠可摸摸/喂食"), this);
    column->addWidget(desktopPet_);
    if (withoutTray) {
        desktopPet_->holdOn(
            QStringLiteral("当前桌面没有托盘图标，点桌面宠物即可打开面板，所以它会一直显示。"));
        // Leaves `toggled` unconnected, so turning this row can never hide the pet.
        return;
    }
    connect(desktopPet_, &SwitchRow::toggled, this, [pet](bool on) {
        // Without a pet the switch still works as a stored setting.
        if (pet == nullptr) {
            return;
        }
        if (on) {
            pet->show();
        } else {
            pet->setVisible(false);
        }
    });
}

}  // namespace orvik
