/*
 * Lays out the agents page and keeps its sections current. The sections are created once, from the
 * guides computed at construction; afterwards a change of the detected agents or of a hook flag
 * recomputes the guides and hands each to the section with the same id. A rescan only asks the
 * store to scan, and newly detected agents come back through those same signals.
 */
#include "settings/AgentsForm.h"

#include <QDir>
#include <QPushButton>

#include "settings/AgentSetupGuide.h"
#include "settings/AgentSetupSection.h"
#include "settings/ButtonRow.h"
#include "settings/FormSection.h"
#include "settings/ToneLabel.h"
#include "store/PetStore.h"

namespace orvik {

namespace {

constexpr int kExplanationWidth = 360;

}  // namespace

AgentsForm::AgentsForm(PetStore& store, QWidget* parent) : SettingsForm(parent), store_(&store) {
    setObjectName(QStringLiteral("agentsForm"));
    FormSection* sources = addSection(
        QStringLiteral("数据源"),
        QStringLiteral(
            "固定展示 Claude、Codex、Cursor。点「重新扫描」才会递归读会话日志，可能弹出文件夹权限。"));
    auto* explanation = new ToneLabel(
        QStringLiteral("扫描只读本机目录。Hook 需点「写入」才会改配置；「删除」只移除 Orvik 的条目。"),
        PanelStyle::TextStyle::callout, ToneLabel::Tone::secondary);
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    explanation->setFixedWidth(kExplanationWidth);
    sources->addLabeledRow(QStringLiteral("说明"), explanation);
    QPushButton* rescanButton = ButtonRow::button("rescan", QStringLiteral("重新扫描本机（读用量）"), false,
                                                  QStringLiteral("arrow.clockwise"));
    connect(rescanButton, &QPushButton::clicked, this, &AgentsForm::rescan);
    sources->addRow(ButtonRow::row({rescanButton}));

    for (const AgentSetupGuide& guide : guidedAdapters(store.monitor().detected(), QDir::homePath())) {
        auto* section = new AgentSetupSection(store, guide);
        sections_ << section;
        addSection(section);
    }

    const MonitorState& monitor = store.monitor();
    // The braced list deduces one type, so the signals in it must share a signature. Hook flags
    // are not part of a guide, but setGuide makes the section read them again, which is why they
    // too lead to refresh.
    for (const auto changed : {&MonitorState::detectedChanged, &MonitorState::claudeConnectedChanged,
                               &MonitorState::codexConnectedChanged, &MonitorState::cursorConnectedChanged}) {
        connect(&monitor, changed, this, &AgentsForm::refresh);
    }
}

void AgentsForm::rescan() {
    if (store_ != nullptr) {
        store_->scanSourcesOnly(true);
    }
}

void AgentsForm::refresh() {
    if (store_ == nullptr) {
        return;
    }
    const QList<AgentSetupGuide> guides = guidedAdapters(store_->monitor().detected(), QDir::homePath());
    // Sections are neither added nor removed here: a guide without a matching section is passed
    // over, and a section without a guide keeps its last one.
    for (AgentSetupSection* section : sections_) {
        for (const AgentSetupGuide& guide : guides) {
            if (guide.id() == section->guide().id()) {
                section->setGuide(guide);
            }
        }
    }
}

}  // namespace orvik
