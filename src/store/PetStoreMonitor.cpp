// The store's side of the agent hooks and of the monitor: signals, connection flags, the guard switch,
// the attention ranking and usage capture.

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent>

#include "cloud/OrvikAPI.h"
#include "cloud/SignalUploader.h"
#include "companion/LocalBrain.h"
#include "core/Diagnostics.h"
#include "core/Notifier.h"
#include "core/SettingKeys.h"
#include "core/Throttle.h"
#include "monitor/ActConnector.h"
#include "monitor/ClaudeConnector.h"
#include "monitor/CodexConnector.h"
#include "monitor/ConnectorRegistry.h"
#include "monitor/CursorConnector.h"
#include "monitor/GeminiConnector.h"
#include "monitor/HookScript.h"
#include "monitor/SourceRegistry.h"
#include "monitor/UsageAnalytics.h"
#include "pet/PetPackStore.h"
#include "platform/Clock.h"
#include "platform/Json.h"
#include "platform/Random.h"
#include "store/PetStore.h"
#include "store/VisiblePet.h"

namespace orvik {

namespace {

// Goes to passLine both for a permission request and for an agent that stopped for input, so the
// two carry the same suffix.
const QString kConfirmSuffix = QStringLiteral("·等你确认");

// The first signal of the kind "agent": its provider and label, when they are texts.
std::pair<QString, std::optional<QString>> agentOf(const HookSignals& signalList) {
    // The first "agent" signal settles the answer even when its provider or label is not a text:
    // the provider then becomes "agent" and the label stays empty, and later signals are not
    // looked at.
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

// The request of a guard's permission line; the store takes it to wait until the guard's patience runs out.
PermRequest permRequestOf(const HookSignal& s, const QDateTime& now) {
    // The caller has already checked that the id is a text. A missing tool is shown as "?" and a
    // missing summary as an empty text, so an incomplete line still gives a request that can be
    // answered.
    PermRequest request;
    request.id = s.value(QStringLiteral("id")).toString();
    const auto tool = s.value(QStringLiteral("tool"));
    request.tool = tool.isString() ? tool.toString() : QStringLiteral("?");
    const auto summary = s.value(QStringLiteral("summary"));
    request.summary = summary.isString() ? summary.toString() : QString();
    request.cut = s.value(QStringLiteral("cut")).toBool();
    // The length and digest of the whole text are read just for a shortened summary. A negative or
    // absurd count such as -5 becomes 0.
    if (request.cut) {
        request.wholeChars = std::max<qint64>(0, json::int64(s, QStringLiteral("chars")));
        request.digest = json::str(s, QStringLiteral("sha256"));
    }
    // Counted from the moment the line is handled, on the same clock that dropExpiredApprovals
    // compares with.
    request.expires = now.addSecs(HookScript::kPermWait.count());
    return request;
}

// scanSources runs this on a worker thread, so it must not touch the store. An agent counts as
// present when its probe path exists under the home directory; nothing is opened or read.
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

// A line takes one of two ways. A usable permission request is queued, ranked and announced, and
// the function returns, so such a line is neither recorded as an event nor uploaded. Any other
// line updates the monitor, asks for a throttled reaction and refresh, and is uploaded when there
// is a token.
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
        // The request waits in the queue and the ranking names it at once, whatever else is going on; only
        // its pet reaction, line and notification are shared with the requests of the same moment.
        const PermRequest request = permRequestOf(s, Clock::shared().now());
        // Queue first: refreshAttention reads the waiting requests from monitor_, so the opposite
        // order would rank without this one.
        queueApproval(request);
        attentionRefresh_.runNow([this] { refreshAttention(); });
        // The request is captured by copy, so the reaction does not depend on this call's
        // variables when it is shown.
        reactionFor(QStringLiteral("perm")).request([this, request] {
            if (pet_) {
                pet_->react(PetActionKind{QStringLiteral("alert")});
            }
            QString line = QStringLiteral("这步要不要批准？");
            // The check for an empty list also guards the random index: three lines give the
            // bounds 0 and 2, while none would give 0 and -1.
            if (const auto& pack = companion_.linePack(); pack && !pack->needsInput.isEmpty()) {
                line = pack->needsInput.at(Random::between(0, int(pack->needsInput.size()) - 1));
            }
            const bool notify = SettingKeys::notifications.read();
            // Priority 2 equals what reactToAgent gives an agent that needs input, and lies above
            // the 1 of a finished task.
            passLine(line, 2, notify, kConfirmSuffix, request.brief());
        });
        return;
    }

    // This switch comes after the permission loop on purpose of order: turning it off stops
    // events, refresh and upload for ordinary lines, while permission requests are still queued
    // and shown.
    if (!SettingKeys::preciseEvents.read()) {
        return;
    }
    // Without the packs the rules only say which event this is; what the pet does and says about it is
    // asked of them with the packs when the reaction is shown.
    const std::optional<PetEventKind> event = LocalBrain::react(signalList, std::nullopt, std::nullopt).event;
    const QDateTime now = Clock::shared().now();
    const auto [agent, label] = agentOf(signalList);
    // The monitor is updated directly for each line; just the pet's reaction and the attention
    // refresh go through a throttle. The time stored here is what refreshAttention later uses to
    // let the entry lapse.
    if (event == PetEventKind::agentDone) {
        monitor_.setRecentDone(MonitorState::RecentDone{agent, label.value_or(QString()), now});
    } else if (event == PetEventKind::agentNeedsInput) {
        monitor_.setSoftConfirm(
            MonitorState::SoftConfirm{agent, label.value_or(QStringLiteral("需要你拍板")), now});
    }
    // The event's number is the throttle key, so a finished task and a call for input do not hold
    // each other back, and neither can collide with the key "perm".
    if (event) {
        reactionFor(QString::number(int(*event))).request([this, signalList] { reactToAgent(signalList); });
    }
    attentionRefresh_.request([this] { refreshAttention(); });
    if (api_->token()) {
        uploadSignals(signalList);
    }
}

// Creates the throttle on the first use of a kind and returns the same one afterwards. Its state
// must survive between calls, or it could not hold anything back.
Throttle& PetStore::reactionFor(const QString& kind) {
    return hookReactions_.try_emplace(kind, kHookReactionWindow, this).first->second;
}

// Asks the rules again, this time with the line pack and pet pack of the persona selected when the
// reaction is shown, which may differ from the one selected when the line arrived.
void PetStore::reactToAgent(const HookSignals& signalList) {
    const auto pack = PetPackStore::load(companion_.persona().id);
    const auto reaction = LocalBrain::react(signalList, companion_.linePack(), pack);
    if (!reaction.action.isEmpty() && pet_) {
        pet_->react(PetActionKind{reaction.action});
    }
    // An event other than these two leaves the suffix empty, and the check below then skips the
    // line: the pet may still act, but says nothing. A finished task whose rules give no line is
    // passed as "完成了。" with priority 1 and "·任务完成".
    int priority = 0;
    QString fallback;
    QString suffix;
    if (reaction.event == PetEventKind::agentDone) {
        priority = 1;
        fallback = QStringLiteral("完成了。");
        suffix = QStringLiteral("·任务完成");
    } else if (reaction.event == PetEventKind::agentNeedsInput) {
        priority = 2;
        fallback = QStringLiteral("停下来等你了。");
        suffix = kConfirmSuffix;
    }
    if (!suffix.isEmpty()) {
        const QString line = reaction.line.isEmpty() ? fallback : reaction.line;
        // Both must agree: the user's setting and the rules' own verdict for this reaction.
        const bool notify = SettingKeys::notifications.read() && reaction.notify;
        passLine(line, priority, notify, suffix, line);
    }
}

// Sends the signals of one line together, in their order. The caller has checked that there is a
// token.
void PetStore::uploadSignals(const HookSignals& signalList) {
    QJsonArray list;
    for (const auto& s : signalList) {
        list.append(s);
    }
    signalUploads_->add(list);  // the answer is of no use here
}

// Takes the flags from the connectors themselves, so a change made outside the store shows up at
// the next scan.
void PetStore::refreshHookFlags() {
    monitor_.setAgentConnected(QStringLiteral("claude"), ClaudeConnector::isConnected());
    monitor_.setAgentConnected(QStringLiteral("codex"), CodexConnector::isConnected());
    monitor_.setAgentConnected(QStringLiteral("gemini"), GeminiConnector::isConnected());
    monitor_.setAgentConnected(QStringLiteral("cursor"), CursorConnector::isConnected());
}

// An id without a connector changes nothing and returns an empty result, not an error.
Result<void> PetStore::setAgentConnected(const QString& agentId, bool on) {
    const AgentConnector* connector = ConnectorRegistry::connector(agentId);
    if (connector == nullptr) {
        return {};
    }
    Result<void> done = on ? connector->connect() : connector->disconnect();
    monitor_.setAgentConnected(agentId, connector->isConnected());  // what the file holds, whatever happened
    // The ranking reads the connection flags, so it has to follow the flag set just above.
    refreshAttention();
    return done;
}

// The result is dropped here; the outcome still shows through the flag that setAgentConnected
// reads back.
void PetStore::setGeminiConnected(bool on) {
    (void)setAgentConnected(QStringLiteral("gemini"), on);
}

void PetStore::setCursorConnected(bool on) {
    (void)setAgentConnected(QStringLiteral("cursor"), on);
}

// Returns whether the switch succeeded. On failure the log gets the raw message and the guard
// status a reason for the user; on success the status is emptied, which also clears an earlier
// failure.
bool PetStore::setActConnected(bool on) {
    const auto fail = [this](const Error& why) {
        Diagnostics::line("HOOK", why.message);
        monitor_.setGuardStatus(QStringLiteral("权限守卫没能切换：") + connectFailureReason(why));
        return false;
    };
    if (on) {
        // The script has to be in place before the settings name it. A failed install returns
        // here, with the settings untouched.
        if (const auto installed = HookScript::install(); !installed) {
            return fail(installed.error());
        }
    }
    // The same update serves both directions: the function passed in adds or removes the guard's
    // entries, and the event list is empty when switching off.
    const auto written = ClaudeConnector::updateSettings(ClaudeConnector::settingsPath(),
                                                         on ? ActConnector::added : ActConnector::removed,
                                                         on ? ActConnector::events() : QStringList{});
    if (!written) {
        return fail(written.error());
    }
    monitor_.setGuardStatus(QString());
    return true;
}

bool PetStore::answerApproval(const QString& requestId, bool allow) {
    // A press answers what the user saw: a request that left the queue in the meantime (answered, or given up
    // by its script) is not answered unseen.
    dropExpiredApprovals();
    // Copied after the expired requests are dropped, so the search below cannot find one of them.
    QList<PermRequest> waiting = monitor_.pendingApprovals();
    const auto it = std::find_if(waiting.begin(), waiting.end(),
                                 [&requestId](const PermRequest& r) { return r.id == requestId; });
    if (it == waiting.end()) {
        return false;
    }
    // The decision is made before the erase, because erasing invalidates the iterator that holds
    // the id.
    ActConnector::decide(it->id, allow);
    waiting.erase(it);
    monitor_.setPendingApprovals(waiting);
    // Without this, refreshAttention could fall back to an older soft confirmation as soon as no
    // permission request is left.
    monitor_.setSoftConfirm(std::nullopt);
    refreshAttention();
    return true;
}

// A request with a known id replaces the old one where it stands, with its new expiry; a new id
// goes to the end. The queue therefore stays in order of first arrival, and the front is the
// oldest.
void PetStore::queueApproval(const PermRequest& request) {
    QList<PermRequest> waiting = monitor_.pendingApprovals();
    const auto same = std::find_if(waiting.begin(), waiting.end(),
                                   [&request](const PermRequest& r) { return r.id == request.id; });
    if (same != waiting.end()) {
        *same = request;
    } else {
        waiting.append(request);
    }
    // A flood of requests must not grow without end; the oldest ones' scripts then ask in their own way.
    while (waiting.size() > kMaxWaitingApprovals) {
        waiting.removeFirst();
    }
    // Store the list before arming: armApprovalExpiry looks for the next expiry in monitor_, not
    // in this copy.
    monitor_.setPendingApprovals(waiting);
    armApprovalExpiry();
}

void PetStore::dropExpiredApprovals() {
    const QDateTime now = Clock::shared().now();
    QList<PermRequest> waiting = monitor_.pendingApprovals();
    // A request without a valid expiry never lapses. One that expires exactly now does, so a timer
    // that fires right on time finds it due.
    const auto kept = std::remove_if(waiting.begin(), waiting.end(), [&now](const PermRequest& r) {
        return r.expires.isValid() && r.expires <= now;
    });
    // Nothing lapsed, so the monitor is not written and the ranking not rebuilt.
    if (kept == waiting.end()) {
        return;
    }
    waiting.erase(kept, waiting.end());
    monitor_.setPendingApprovals(waiting);
    refreshAttention();
}

// Keeps one timer for the earliest expiry instead of one per request. With requests due in 20 s
// and 50 s it waits 20 000 ms, drops the first, and is then armed for the remaining 30 s. Without
// a request that can expire, no timer is left.
void PetStore::armApprovalExpiry() {
    approvalExpiry_.reset();
    std::optional<QDateTime> next;
    for (const PermRequest& r : monitor_.pendingApprovals()) {
        if (r.expires.isValid() && (!next || r.expires < *next)) {
            next = r.expires;
        }
    }
    if (!next) {
        return;
    }
    // An expiry already past would give a negative wait; it becomes 0, so the request is dropped
    // at the next chance.
    const qint64 wait = std::max<qint64>(0, Clock::shared().now().msecsTo(*next));
    // Dropping comes before arming again. The other way round, the expired request would be picked
    // as the next one once more.
    approvalExpiry_ = Clock::shared().start(std::chrono::milliseconds(wait), false, this, [this] {
        dropExpiredApprovals();
        armApprovalExpiry();
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Attention and usage

void PetStore::refreshAttention() {
    MonitorState& m = monitor_;
    // From here the order matters: loads and lapsed entries are settled first, then the snapshot
    // copies them, then the ranking is built from the snapshot.
    m.setSourceLoads(AttentionEngine::sourceLoads(m.detected()));
    const QDateTime now = Clock::shared().now();
    // A finished task stays for 3 minutes and a soft confirmation for 10. The comparison is
    // strict, so an age of exactly 180 000 ms is kept. Ages are checked when a refresh runs, not
    // by a timer of their own.
    if (m.recentDone() && m.recentDone()->at.msecsTo(now) > 180'000) {
        m.setRecentDone(std::nullopt);
    }
    if (m.softConfirm() && m.softConfirm()->at.msecsTo(now) > 600'000) {
        m.setSoftConfirm(std::nullopt);
    }

    AttentionSnapshot snapshot;
    // A waiting permission request hides a soft confirmation; the latter is used when no request
    // is pending.
    if (const auto pending = m.pendingApproval()) {
        snapshot.pendingConfirm = AttentionSnapshot::Confirm{QStringLiteral("权限"), pending->brief()};
    } else if (const auto& soft = m.softConfirm()) {
        snapshot.pendingConfirm = AttentionSnapshot::Confirm{soft->agent, soft->summary};
    }
    if (const auto& done = m.recentDone()) {
        snapshot.recentDone = AttentionSnapshot::Done{done->agent, done->label};
    }
    snapshot.loads = m.sourceLoads();
    const QList<FleetSession>& fleet = m.fleet();
    snapshot.runningCount = int(std::count_if(
        fleet.begin(), fleet.end(), [](const FleetSession& s) { return s.status == FleetStatus::running; }));
    const QList<DetectedAgent>& detected = m.detected();
    const auto has = [&detected](const char* id) {
        return std::any_of(detected.begin(), detected.end(),
                           [id](const DetectedAgent& a) { return a.id == QLatin1String(id); });
    };
    // Detected comes from the last scan and hooked from the connection flags, so an agent can be
    // one without the other.
    snapshot.claudeDetected = has("claude");
    snapshot.codexDetected = has("codex");
    snapshot.geminiDetected = has("gemini");
    snapshot.cursorDetected = has("cursor");
    snapshot.claudeHooked = m.claudeConnected();
    snapshot.codexHooked = m.codexConnected();
    snapshot.geminiHooked = m.geminiConnected();
    snapshot.cursorHooked = m.cursorConnected();

    // Each step feeds on the one before: the headline and the top item are read back from the
    // items just stored. An empty ranking gives no top item.
    m.setAttentionItems(AttentionEngine::rank(snapshot));
    m.setAttentionHeadline(AttentionEngine::headline(m.attentionItems()));
    const std::optional<AttentionItem> top =
        m.attentionItems().isEmpty() ? std::nullopt : std::optional(m.attentionItems().first());
    m.setAttentionExplain(AttentionEngine::explain(top, AttentionEngine::tightest(m.sourceLoads())));
    if (pet_) {
        // One running session is enough to make the pet quiet; at zero the mode is switched off
        // again.
        pet_->setQuietMode(snapshot.runningCount > 0);
    }
}

void PetStore::showSources(const QList<DetectedAgent>& agents) {
    monitor_.setDetected(agents);
    QStringList names;
    for (const auto& a : agents) {
        names << a.name;
    }
    monitor_.setSources(names);
}

// The returned task is dropped, yet the scan goes on: a QCoro task starts at once and does not end
// with its handle.
void PetStore::scanSourcesOnly(bool deep) {
    scanSources(deep);
}

QCoro::Task<> PetStore::scanSources(bool deep) {
    const ResumeCheck check(this);
    refreshHookFlags();
    // The full capture shows the sources and refreshes the ranking itself, so the light probe
    // below is skipped.
    if (deep || SettingKeys::captureUsage.read()) {
        co_await captureUsage();
        co_return;
    }
    const QList<DetectedAgent> found = co_await QtConcurrent::run(&presentPrimaryAgents);
    // The store may have gone away during the wait; no member may be used before this check.
    if (check.stopped()) {
        co_return;
    }
    showSources(found);
    refreshAttention();
}

// Reads usage on a worker thread, shows it, then posts one percentage. The scan holds its own copy
// of the cache pointer and not the store, so it does not depend on the store while it runs.
QCoro::Task<> PetStore::captureUsage() {
    const ResumeCheck check(this);
    // The task is started in a statement of its own: GCC 12 destroys a capturing lambda that is a temporary
    // of a co_await expression twice.
    QFuture<UsageSnapshot> scan =
        QtConcurrent::run([cache = usageCache_] { return AgentScanner::snapshot(cache.get()); });
    const UsageSnapshot snapshot = co_await scan;
    if (check.stopped()) {
        co_return;
    }
    showSources(snapshot.agents);
    // Without agents the earlier usage figures stay as they are and nothing is posted.
    if (snapshot.agents.isEmpty()) {
        refreshAttention();
        co_return;
    }
    monitor_.setUsage(UsageAnalytics::compute(snapshot.events, snapshot.weekTokens, Clock::shared().now()));
    refreshAttention();
    // The agents' aggregate load is preferred; when it is not above zero, the usage computed just
    // above stands in. A load of 40 posts 40, while a load of 0 with a used share of 12 posts 12.
    const int pct = AttentionEngine::aggregateLoadPct(AttentionEngine::sourceLoads(snapshot.agents));
    // Posting comes last, so a slow network does not delay what the user sees, and no member is
    // used after this wait.
    co_await api_->postSignals(usageSignal(pct > 0 ? qint64(pct) : monitor_.usage().usedPct));
}

}  // namespace orvik
