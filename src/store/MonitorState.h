#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "monitor/AgentScanner.h"
#include "monitor/AttentionEngine.h"
#include "monitor/FleetScanner.h"
#include "monitor/UsageStats.h"

#include "store/Observed.h"

namespace orvik {

// A tool-permission request from a coding agent that waits for the user; `id` names its decision file.
struct PermRequest {
    QString id;
    QString tool;
    // What the tool is about to do, as the guard sent it: the whole of it unless `cut`.
    QString summary;
    // The guard kept only the start of a longer text; `wholeChars` and `digest` (SHA-256, hex) describe the
    // whole when its line said so (0 and empty otherwise).
    bool cut = false;
    qint64 wholeChars = 0;
    QString digest{};
    // When the guard stops waiting for the answer; the request is dropped then. Invalid: no limit known.
    QDateTime expires{};

    // Tool and text for a notification or the attention list: one line, control characters visible, at most
    // `maxChars` characters of the text and "…" when there is more.
    QString brief(qsizetype maxChars = 120) const;

    bool operator==(const PermRequest&) const = default;
};

// The coding agents as the monitor sees them: which are present and hooked up, the fleet of sessions, load
// per source, the ranked attention items, a permission request waiting for the user, usage, and the guard
// switch's status. Main thread only.
class MonitorState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList sources READ sources WRITE setSources NOTIFY sourcesChanged)
    Q_PROPERTY(QList<orvik::DetectedAgent> detected READ detected WRITE setDetected NOTIFY detectedChanged)
    Q_PROPERTY(bool claudeConnected READ claudeConnected NOTIFY claudeConnectedChanged)
    Q_PROPERTY(bool codexConnected READ codexConnected NOTIFY codexConnectedChanged)
    Q_PROPERTY(bool geminiConnected READ geminiConnected NOTIFY geminiConnectedChanged)
    Q_PROPERTY(bool cursorConnected READ cursorConnected NOTIFY cursorConnectedChanged)
    Q_PROPERTY(QList<orvik::FleetSession> fleet READ fleet WRITE setFleet NOTIFY fleetChanged)
    Q_PROPERTY(
        QList<orvik::SourceLoad> sourceLoads READ sourceLoads WRITE setSourceLoads NOTIFY sourceLoadsChanged)
    Q_PROPERTY(QList<orvik::AttentionItem> attentionItems READ attentionItems WRITE setAttentionItems NOTIFY
                   attentionItemsChanged)
    Q_PROPERTY(QString attentionHeadline READ attentionHeadline WRITE setAttentionHeadline NOTIFY
                   attentionHeadlineChanged)
    Q_PROPERTY(QString attentionExplain READ attentionExplain WRITE setAttentionExplain NOTIFY
                   attentionExplainChanged)
    Q_PROPERTY(QList<orvik::PermRequest> pendingApprovals READ pendingApprovals WRITE setPendingApprovals
                   NOTIFY pendingApprovalChanged)
    Q_PROPERTY(orvik::UsageStats usage READ usage WRITE setUsage NOTIFY usageChanged)
    Q_PROPERTY(QString guardStatus READ guardStatus WRITE setGuardStatus NOTIFY guardStatusChanged)

public:
    using QObject::QObject;

    const QStringList& sources() const { return sources_; }
    const QList<DetectedAgent>& detected() const { return detected_; }
    bool claudeConnected() const { return claudeConnected_; }
    bool codexConnected() const { return codexConnected_; }
    bool geminiConnected() const { return geminiConnected_; }
    bool cursorConnected() const { return cursorConnected_; }
    const QList<FleetSession>& fleet() const { return fleet_; }
    const QList<SourceLoad>& sourceLoads() const { return sourceLoads_; }
    const QList<AttentionItem>& attentionItems() const { return attentionItems_; }
    const QString& attentionHeadline() const { return attentionHeadline_; }
    const QString& attentionExplain() const { return attentionExplain_; }
    // The requests that wait for the user, oldest first.
    const QList<PermRequest>& pendingApprovals() const { return pendingApprovals_; }
    // The oldest of them: the one the card shows.
    std::optional<PermRequest> pendingApproval() const {
        return pendingApprovals_.isEmpty() ? std::nullopt : std::optional(pendingApprovals_.first());
    }
    const UsageStats& usage() const { return usage_; }
    const QString& guardStatus() const { return guardStatus_; }

    void setSources(const QStringList& v) {
        assignAndNotify(this, sources_, v, &MonitorState::sourcesChanged);
    }
    void setDetected(const QList<DetectedAgent>& v) {
        assignAndNotify(this, detected_, v, &MonitorState::detectedChanged);
    }
    void setFleet(const QList<FleetSession>& v) {
        assignAndNotify(this, fleet_, v, &MonitorState::fleetChanged);
    }
    void setSourceLoads(const QList<SourceLoad>& v) {
        assignAndNotify(this, sourceLoads_, v, &MonitorState::sourceLoadsChanged);
    }
    void setAttentionItems(const QList<AttentionItem>& v) {
        assignAndNotify(this, attentionItems_, v, &MonitorState::attentionItemsChanged);
    }
    void setAttentionHeadline(const QString& v) {
        assignAndNotify(this, attentionHeadline_, v, &MonitorState::attentionHeadlineChanged);
    }
    void setAttentionExplain(const QString& v) {
        assignAndNotify(this, attentionExplain_, v, &MonitorState::attentionExplainChanged);
    }
    void setPendingApprovals(const QList<PermRequest>& v) {
        assignAndNotify(this, pendingApprovals_, v, &MonitorState::pendingApprovalChanged);
    }
    // The queue holding just this request, or none.
    void setPendingApproval(const std::optional<PermRequest>& v) {
        setPendingApprovals(v ? QList<PermRequest>{*v} : QList<PermRequest>{});
    }
    void setUsage(const UsageStats& v) { assignAndNotify(this, usage_, v, &MonitorState::usageChanged); }
    void setGuardStatus(const QString& v) {
        assignAndNotify(this, guardStatus_, v, &MonitorState::guardStatusChanged);
    }

    // The four hook flags are fed through one path by agent id ("claude", "codex", "gemini", "cursor"); other
    // ids are ignored.
    void setAgentConnected(const QString& agentId, bool connected);
    bool agentConnected(const QString& agentId) const;

    // Unobserved: the last finished task and the last agent that stopped to wait, for the attention ranking.
    struct RecentDone {
        QString agent;
        QString label;
        QDateTime at;
    };
    struct SoftConfirm {
        QString agent;
        QString summary;
        QDateTime at;
    };
    const std::optional<RecentDone>& recentDone() const { return recentDone_; }
    void setRecentDone(std::optional<RecentDone> done) { recentDone_ = std::move(done); }
    const std::optional<SoftConfirm>& softConfirm() const { return softConfirm_; }
    void setSoftConfirm(std::optional<SoftConfirm> confirm) { softConfirm_ = std::move(confirm); }

signals:
    void sourcesChanged();
    void detectedChanged();
    void claudeConnectedChanged();
    void codexConnectedChanged();
    void geminiConnectedChanged();
    void cursorConnectedChanged();
    void fleetChanged();
    void sourceLoadsChanged();
    void attentionItemsChanged();
    void attentionHeadlineChanged();
    void attentionExplainChanged();
    void pendingApprovalChanged();
    void usageChanged();
    void guardStatusChanged();

private:
    struct AgentFlag;
    static const AgentFlag* flagFor(const QString& agentId);

    QStringList sources_;
    QList<DetectedAgent> detected_;
    bool claudeConnected_ = false;
    bool codexConnected_ = false;
    bool geminiConnected_ = false;
    bool cursorConnected_ = false;
    QList<FleetSession> fleet_;
    QList<SourceLoad> sourceLoads_;
    QList<AttentionItem> attentionItems_;
    QString attentionHeadline_ = QStringLiteral("都安静 · 没有要你拍板的事");
    QString attentionExplain_ = QStringLiteral("一切平静。");
    QList<PermRequest> pendingApprovals_;
    UsageStats usage_;
    QString guardStatus_;
    std::optional<RecentDone> recentDone_;
    std::optional<SoftConfirm> softConfirm_;
};

}  // namespace orvik
