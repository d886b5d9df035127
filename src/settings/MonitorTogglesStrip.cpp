/*
 * Stacks four switch rows in one margin-free column, each built from a setting key, a title and an
 * explanatory text. The constructor does all the work; after that the strip only hands out its
 * rows, which belong to it as their parent.
 */
#include "settings/MonitorTogglesStrip.h"

#include <QVBoxLayout>

#include "core/SettingKeys.h"
#include "settings/SwitchRow.h"

namespace orvik {

MonitorTogglesStrip::MonitorTogglesStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("monitorToggles"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    captureUsage_ = new SwitchRow(
        SettingKeys::captureUsage, QStringLiteral("读本机用量"),
        QStringLiteral(
            "会递归读 ~/.claude、~/.codex 日志，可能弹文件夹权限。默认关；打开后才扫。与宠物无关。"),
        this);
    preciseEvents_ = new SwitchRow(SettingKeys::preciseEvents, QStringLiteral("处理完成 / 需拍板事件"),
                                   QStringLiteral("总闸。关后即使已写 Hook 也不反应、不通知"), this);
    fleet_ = new SwitchRow(SettingKeys::fleet, QStringLiteral("会话目录启发式（实验）"),
                           QStringLiteral("用 jsonl 是否在写猜「谁在跑」— 不可靠，默认关，且不进监控主界面"),
                           this);
    notifications_ = new SwitchRow(SettingKeys::notifications, QStringLiteral("系统通知"),
                                   QStringLiteral("仅任务完成 / 需你拍板；额度紧只显示在面板"), this);
    // The order of this list is the order on screen, and a row left out of it would get no place
    // in the column.
    for (SwitchRow* row : {captureUsage_, preciseEvents_, fleet_, notifications_}) {
        column->addWidget(row);
    }
}

}  // namespace orvik
