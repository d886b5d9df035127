/*
 * Builds one agent's rows once and refills them from a guide, the store's hook flag and the note
 * of the last action. New guides and both buttons end in the same refresh, which sets the changing
 * texts, tones and enabled states. The hook flag is read from the store each time, whereas the
 * guide is a copy that stays as it was until the next setGuide. A hook action goes to the store
 * first, then reads the flag back to choose the note, then redraws.
 */
#include "settings/AgentSetupSection.h"

#include <QLayout>
#include <QPushButton>
#include <cmath>

#include "monitor/AgentConnector.h"
#include "settings/ButtonRow.h"
#include "settings/ToneLabel.h"
#include "store/PetStore.h"
#include "ui/FmtTokens.h"
#include "ui/PanelStyle.h"

namespace orvik {

namespace {

using Style = PanelStyle::TextStyle;
using Tone = ToneLabel::Tone;

}  // namespace

// The state labels start empty and the write button without text, so refresh has to run last, once
// the widgets it fills exist.
AgentSetupSection::AgentSetupSection(PetStore& store, const AgentSetupGuide& guide, QWidget* parent)
    : FormSection(guide.adapter.name, {}, parent), store_(&store), guide_(guide) {
    setObjectName(QStringLiteral("agent-") + guide.id());

    installed_ = new ToneLabel({}, Style::body, Tone::secondary);
    installed_->setObjectName(QStringLiteral("installed"));
    addLabeledRow(QStringLiteral("安装"), installed_);

    usage_ = new ToneLabel({}, Style::body, Tone::secondary);
    usage_->setObjectName(QStringLiteral("usage"));
    addLabeledRow(QStringLiteral("用量"), usage_);

    hook_ = new ToneLabel({}, Style::body, Tone::secondary);
    hook_->setObjectName(QStringLiteral("hook"));
    addLabeledRow(QStringLiteral("Hook"), hook_);

    auto* path = new ToneLabel(hookPath(), Style::caption, Tone::tertiary);
    path->setObjectName(QStringLiteral("configPath"));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addLabeledRow(QStringLiteral("配置文件"), path);

    write_ = ButtonRow::button("writeHook");
    remove_ = ButtonRow::button("removeHook", QStringLiteral("删除 Hook"), /*destructive=*/true);
    QWidget* buttons = ButtonRow::row({write_, remove_});
    buttons->layout()->setSpacing(8);
    addRow(buttons);

    noteLabel_ = new ToneLabel({}, Style::caption, Tone::secondary);
    noteLabel_->setObjectName(QStringLiteral("note"));
    noteLabel_->setWordWrap(true);
    addRow(noteLabel_);

    connect(write_, &QPushButton::clicked, this, &AgentSetupSection::writeHook);
    connect(remove_, &QPushButton::clicked, this, &AgentSetupSection::removeHook);
    refresh();
}

// The note survives a new guide, so the result of a write stays readable while store changes
// redraw the section.
void AgentSetupSection::setGuide(const AgentSetupGuide& guide) {
    guide_ = guide;
    refresh();
}

bool AgentSetupSection::usageOK(const std::optional<DetectedAgent>& agent) {
    return agent && (agent->windowTokens >= 1 || agent->liveLimit || agent->weekTokens > 0);
}

QString AgentSetupSection::usageText(const std::optional<DetectedAgent>& agent) {
    if (!usageOK(agent)) {
        return QStringLiteral("暂无");
    }
    // A share of 42.9 shows as 42%. A share of -0.4 truncates to -0, which compares equal to 0 and
    // is replaced, so no minus sign appears. NaN or infinity fails this test and falls through to
    // the token count.
    if (agent->liveLimit && std::isfinite(agent->liveLimit->primaryPct)) {
        // Truncated toward zero; printed from the double, so no value is too large to show, and -0 reads 0.
        const double whole = std::trunc(agent->liveLimit->primaryPct);
        return QStringLiteral("官方窗 ") + QString::number(whole == 0 ? 0.0 : whole, 'f', 0) +
               QStringLiteral("% · 5h ") + fmtTokens(agent->windowTokens);
    }
    if (agent->windowTokens >= 1) {
        return QStringLiteral("5h ") + fmtTokens(agent->windowTokens);
    }
    // Reached with no window tokens: either only the week's count is above zero, or the live share
    // was not finite.
    return QStringLiteral("有记录");
}

QString AgentSetupSection::hintFooter(bool presentOnDisk, bool usageOK) {
    if (!presentOnDisk) {
        return QStringLiteral("请在终端安装并登录该 CLI。Orvik 不代登。");
    }
    return usageOK ? QStringLiteral("Hook 不会自动写入；仅 Orvik 添加的命令会被删除按钮移除。")
                   : QStringLiteral("用过该工具后点「重新扫描」以读取用量。");
}

// The QPointer turns null when the store is destroyed, so a section that outlives it reads the
// hook as off.
bool AgentSetupSection::hookOn() const {
    return store_ != nullptr && store_->monitor().agentConnected(guide_.id());
}

QString AgentSetupSection::hookPath() const {
    return agentHookPath(guide_.id());
}

Result<void> AgentSetupSection::setEvents(bool on) {
    if (store_ == nullptr) {
        return {};
    }
    return store_->setAgentConnected(guide_.id(), on);
}

void AgentSetupSection::writeHook() {
    const Result<void> written = setEvents(true);
    // The flag read back decides, ahead of the returned result: a hook that is on counts as
    // written even if the call reported an error. The error's text is used only when the hook is
    // off.
    if (hookOn()) {
        note_ = QStringLiteral("已写入。完成/需拍板时会进 inbox（总闸开启时生效）。");
    } else {
        note_ = written ? QStringLiteral("写入失败，检查文件权限。") : connectFailureText(written.error());
    }
    refresh();
}

void AgentSetupSection::removeHook() {
    (void)setEvents(false);
    note_ = hookOn() ? QStringLiteral("删除可能未完成。") : QStringLiteral("已删除 Orvik 的 Hook。");
    refresh();
}

void AgentSetupSection::refresh() {
    const bool present = guide_.presentOnDisk;
    const bool on = hookOn();
    installed_->setText(present ? QStringLiteral("已发现") : QStringLiteral("未安装"));
    installed_->setTone(present ? Tone::secondary : Tone::warning);
    usage_->setText(usageText(guide_.agent));
    hook_->setText(on ? QStringLiteral("已写入") : QStringLiteral("未写入"));
    hook_->setTone(on ? Tone::accent : Tone::secondary);
    write_->setText(on ? QStringLiteral("重新写入 Hook") : QStringLiteral("写入 Hook"));
    // Writing stays possible with the hook already on, as a rewrite; removing needs both the agent
    // and its hook.
    write_->setEnabled(present);
    remove_->setEnabled(present && on);
    noteLabel_->setText(note_.value_or(QString()));
    // The note's row appears with the first note.
    setRowVisible(noteLabel_, note_.has_value());
    setFooter(hintFooter(present, usageOK(guide_.agent)));
}

}  // namespace orvik
