// The store's side of the agent hooks and of the monitor: signals, connection flags, the guard switch,
// the attention ranking and usage capture.

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include "cloud/OrvikAPI.h"
#include "companion/LocalBrain.h"
#include "core/Notifier.h"
#include "core/Setting.h"
#include "desktop/DesktopPetController.h"
#include "monitor/ActConnector.h"
#include "monitor/ClaudeConnector.h"
#include "monitor/CodexConnector.h"
#include "monitor/CursorConnector.h"
#include "monitor/GeminiConnector.h"
#include "monitor/HookScript.h"
#include "monitor/SourceRegistry.h"
#include "monitor/UsageAnalytics.h"
#include "pet/PetPackStore.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "store/PetStore.h"

namespace orvik {

namespace {

const QString kNotificationsKey = QStringLiteral("orvik.set.notifications");
const QString kConfirmSuffix = QStringLiteral("·等你确认");

// The first signal of the kind "agent": its provider and label, when they are texts.
std::pair<QString, std::optional<QString>> agentOf(const HookSignals& signalList) {
    for (const auto& s : signalList) {
        if (s.value(QStringLiteral("kind")).toString() == QLatin1String("agent") &&
            s.value(QStringLiteral("kind")).isString()) {
            const auto provider = s.value(QStringLiteral("provider"));
            const auto label = s.value(QStringLiteral("label"));
            return {provider.isString() ? provider.toString() : QStringLiteral("agent"),
                    label.isString() ? std::optional(label.toString()) : std::nullopt};
        }
    }
    return {QStringLiteral("agent"), std::nullopt};
}

// Built outside the coroutines: GCC 12 miscompiles braced initialiser lists inside them.
QJsonArray usageSignal(qint64 usedPct) {
    QJsonObject signal;
    signal.insert(QStringLiteral("kind"), QStringLiteral("usage"));
    signal.insert(QStringLiteral("provider"), QStringLiteral("local"));
    signal.insert(QStringLiteral("usedPct"), usedPct);
    return QJsonArray{signal};
}

QCoro::Task<> postQuietly(OrvikAPI* api, QJsonArray list) {
    co_await api->postSignals(std::move(list));
}

QList<DetectedAgent> presentPrimaryAgents() {
    QList<DetectedAgent> agents;
    for (const auto& row : SourceRegistry::primary()) {
        const QString path = QDir::homePath() + QLatin1Char('/') + row.probeRelative;
        if (QFileInfo::exists(path)) {
            DetectedAgent agent;
            agent.id = row.id;
            agent.name = row.name;
            agent.detectedPath = path;
            agents << agent;
        }
    }
    return agents;
}

}  // namespace

void PetStore::handleHookSignals(const HookSignals& signalList) {
    // A permission request wins over everything else in its line.
    for (const auto& s : signalList) {
        const auto kind = s.value(QStringLiteral("kind"));
        if (!kind.isString() || kind.toString() != QLatin1String("perm")) {
            continue;
        }
        const auto id = s.value(QStringLiteral("id"));
        if (!id.isString()) {
            break;  // no request; the line is handled like one without a permission request
        }
        const auto tool = s.value(QStringLiteral("tool"));
        const auto summary = s.value(QStringLiteral("summary"));
        const PermRequest request{id.toString(), tool.isString() ? tool.toString() : QStringLiteral("?"),
                                  summary.isString() ? summary.toString() : QString()};
        setPendingApproval(request);
        DesktopPetController::shared().react(PetActionKind{QStringLiteral("alert")});

        QString line = QStringLiteral("这步要不要批准？");
        if (linePack_ && !linePack_->needsInput.isEmpty()) {
            line = linePack_->needsInput.at(Random::between(0, int(linePack_->needsInput.size()) - 1));
        }
        const bool notify = Setting::boolean(kNotificationsKey, true);
        passLine(line, 2, notify, kConfirmSuffix, request.tool + QStringLiteral("：") + request.summary);
        refreshAttention();
        return;
    }

    if (!Setting::boolean(QStringLiteral("orvik.set.preciseEvents"), true)) {
        return;
    }
    const auto pack = PetPackStore::load(persona_.id);
    const auto reaction = LocalBrain::react(signalList, linePack_, pack);
    if (!reaction.action.isEmpty()) {
        DesktopPetController::shared().react(PetActionKind{reaction.action});
    }

    const QDateTime now = Clock::shared().now();
    const auto [agent, label] = agentOf(signalList);
    int priority = 0;
    QString fallback;
    QString suffix;
    if (reaction.event == PetEventKind::agentDone) {
        recentDone_ = RecentDone{agent, label.value_or(QString()), now};
        priority = 1;
        fallback = QStringLiteral("完成了。");
        suffix = QStringLiteral("·任务完成");
    } else if (reaction.event == PetEventKind::agentNeedsInput) {
        softConfirm_ = SoftConfirm{agent, label.value_or(QStringLiteral("需要你拍板")), now};
        priority = 2;
        fallback = QStringLiteral("停下来等你了。");
        suffix = kConfirmSuffix;
    }
    if (!suffix.isEmpty()) {
        const QString line = reaction.line.isEmpty() ? fallback : reaction.line;
        const bool notify = Setting::boolean(kNotificationsKey, true) && reaction.notify;
        passLine(line, priority, notify, suffix, line);
    }
    refreshAttention();
    if (api_->token()) {
        uploadSignals(signalList);
    }
}

void PetStore::uploadSignals(const HookSignals& signalList) {
    QJsonArray list;
    for (const auto& s : signalList) {
        list.append(s);
    }
    postQuietly(api_.get(), list);  // the answer and any failure are of no use here
}

void PetStore::refreshHookFlags() {
    setClaudeConnected(ClaudeConnector::isConnected());
    setCodexConnected(CodexConnector::isConnected());
    assign(geminiConnected_, GeminiConnector::isConnected(), &PetStore::geminiConnectedChanged);
    assign(cursorConnected_, CursorConnector::isConnected(), &PetStore::cursorConnectedChanged);
}

void PetStore::setGeminiConnected(bool on) {
    (void)(on ? GeminiConnector::connect()
              : GeminiConnector::disconnect());  // the flag shows what the file holds
    assign(geminiConnected_, GeminiConnector::isConnected(), &PetStore::geminiConnectedChanged);
    refreshAttention();
}

void PetStore::setCursorConnected(bool on) {
    (void)(on ? CursorConnector::connect() : CursorConnector::disconnect());
    assign(cursorConnected_, CursorConnector::isConnected(), &PetStore::cursorConnectedChanged);
    refreshAttention();
}

bool PetStore::setActConnected(bool on) {
    const auto fail = [this](const QString& why) {
        assign(guardStatus_, QStringLiteral("权限守卫没能切换：") + why, &PetStore::guardStatusChanged);
        return false;
    };
    if (on) {
        if (const auto installed = HookScript::install(); !installed) {
            return fail(installed.error());
        }
    }
    const auto written = ClaudeConnector::updateSettings(ClaudeConnector::settingsPath(),
                                                         on ? ActConnector::added : ActConnector::removed);
    if (!written) {
        return fail(written.error());
    }
    assign(guardStatus_, QString(), &PetStore::guardStatusChanged);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Attention and usage

void PetStore::refreshAttention() {
    assign(sourceLoads_, AttentionEngine::sourceLoads(detected_), &PetStore::sourceLoadsChanged);
    const QDateTime now = Clock::shared().now();
    if (recentDone_ && recentDone_->at.msecsTo(now) > 180'000) {
        recentDone_.reset();
    }
    if (softConfirm_ && softConfirm_->at.msecsTo(now) > 600'000) {
        softConfirm_.reset();
    }

    AttentionSnapshot snapshot;
    if (pendingApproval_) {
        snapshot.pendingConfirm =
            AttentionSnapshot::Confirm{QStringLiteral("权限"), pendingApproval_->tool + QStringLiteral("：") +
                                                                   pendingApproval_->summary};
    } else if (softConfirm_) {
        snapshot.pendingConfirm = AttentionSnapshot::Confirm{softConfirm_->agent, softConfirm_->summary};
    }
    if (recentDone_) {
        snapshot.recentDone = AttentionSnapshot::Done{recentDone_->agent, recentDone_->label};
    }
    snapshot.loads = sourceLoads_;
    snapshot.runningCount = int(std::count_if(fleet_.begin(), fleet_.end(), [](const FleetSession& s) {
        return s.status == FleetStatus::running;
    }));
    const auto has = [this](const char* id) {
        return std::any_of(detected_.begin(), detected_.end(),
                           [id](const DetectedAgent& a) { return a.id == QLatin1String(id); });
    };
    snapshot.claudeDetected = has("claude");
    snapshot.codexDetected = has("codex");
    snapshot.geminiDetected = has("gemini");
    snapshot.cursorDetected = has("cursor");
    snapshot.claudeHooked = claudeConnected_;
    snapshot.codexHooked = codexConnected_;
    snapshot.geminiHooked = geminiConnected_;
    snapshot.cursorHooked = cursorConnected_;

    assign(attentionItems_, AttentionEngine::rank(snapshot), &PetStore::attentionItemsChanged);
    assign(attentionHeadline_, AttentionEngine::headline(attentionItems_),
           &PetStore::attentionHeadlineChanged);
    const std::optional<AttentionItem> top =
        attentionItems_.isEmpty() ? std::nullopt : std::optional(attentionItems_.first());
    assign(attentionExplain_, AttentionEngine::explain(top, AttentionEngine::tightest(sourceLoads_)),
           &PetStore::attentionExplainChanged);
    DesktopPetController::shared().setQuietMode(snapshot.runningCount > 0);
}

void PetStore::scanSourcesOnly(bool deep) {
    scanSources(deep);
}

QCoro::Task<> PetStore::scanSources(bool deep) {
    QPointer<PetStore> self(this);
    refreshHookFlags();
    if (deep || Setting::boolean(QStringLiteral("orvik.set.captureUsage"), false)) {
        co_await captureUsage();
        co_return;
    }
    const QList<DetectedAgent> found = co_await QtConcurrent::run(&presentPrimaryAgents);
    if (!self) {
        co_return;
    }
    setDetected(found);
    QStringList names;
    for (const auto& a : found) {
        names << a.name;
    }
    setSources(names);
    refreshAttention();
}

QCoro::Task<> PetStore::captureUsage() {
    QPointer<PetStore> self(this);
    // The task is started in a statement of its own: GCC 12 destroys a capturing lambda that is a temporary
    // of a co_await expression twice.
    QFuture<UsageSnapshot> scan =
        QtConcurrent::run([cache = usageCache_] { return AgentScanner::snapshot(cache.get()); });
    const UsageSnapshot snapshot = co_await scan;
    if (!self) {
        co_return;
    }
    setDetected(snapshot.agents);
    QStringList names;
    for (const auto& a : snapshot.agents) {
        names << a.name;
    }
    setSources(names);
    if (snapshot.agents.isEmpty()) {
        refreshAttention();
        co_return;
    }
    setUsage(UsageAnalytics::compute(snapshot.events, snapshot.weekTokens, Clock::shared().now()));
    refreshAttention();
    const int pct = AttentionEngine::aggregateLoadPct(AttentionEngine::sourceLoads(snapshot.agents));
    co_await api_->postSignals(usageSignal(pct > 0 ? qint64(pct) : usage_.usedPct));
}

}  // namespace orvik
