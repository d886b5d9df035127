/*
 * Builds a settings page of one titled section with an explanatory footer, whose single row is the
 * strip of switches kept in toggles_.
 */
#include "settings/MonitorForm.h"

#include "settings/FormSection.h"
#include "settings/MonitorTogglesStrip.h"

namespace orvik {

MonitorForm::MonitorForm(QWidget* parent) : SettingsForm(parent) {
    setObjectName(QStringLiteral("monitorForm"));
    FormSection* section =
        addSection(QStringLiteral("总开关"),
                   QStringLiteral("各家 Hook 在「接入」里用按钮写入或删除；这里只控制全局是否处理。"));
    toggles_ = new MonitorTogglesStrip;
    section->addRow(toggles_);
}

}  // namespace orvik
