#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

#include "cloud/ApiResult.h"
#include "companion/Growth.h"
#include "companion/LinePack.h"
#include "companion/OrvikPersona.h"
#include "companion/PetProfile.h"
#include "companion/ProactiveGate.h"
#include "core/ChatHealth.h"
#include "core/CloudRecords.h"
#include "core/VoiceHealth.h"
#include "jobs/ImageApprovalGate.h"
#include "monitor/AgentScanner.h"
#include "monitor/AttentionEngine.h"
#include "monitor/FleetScanner.h"
#include "monitor/HookParser.h"
#include "monitor/UsageCache.h"
#include "monitor/UsageStats.h"
#include "voice/VoiceProfile.h"

namespace orvik {

class InboxWatcher;
class OrvikAPI;
class TimerHandle;

// One line of the chat timeline; a streamed reply grows in place.
struct ChatMessage {
    enum class Role { user, pet };
    QUuid id = QUuid::createUuid();
    Role role = Role::pet;
    QString text;
    bool operator==(const ChatMessage&) const = default;
};

// A tool-permission request from a coding agent that waits for the user; `id` names its decision file.
struct PermRequest {
    QString id;
    QString tool;
    QString summary;
    bool operator==(const PermRequest&) const = default;
};

// How the last pet-creation job ended.
struct GenOutcome {
    enum class Kind { failed, succeeded, imageRejected, abandoned };
    Kind kind = Kind::succeeded;
    QString message;         // failed only: the user text
    bool petUsable = false;  // failed only: whether the pet can be used all the same
    bool operator==(const GenOutcome&) const = default;
};

// The central store. Every user-visible state lives in its observed fields; each assignment emits the field's
// change signal, also when the value is equal, so views simply re-read what they show. Main thread only: work
// done elsewhere (scans, probes, the inbox watcher) hands its result back to the main thread first.
class PetStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mood READ mood NOTIFY moodChanged)
    Q_PROPERTY(orvik::Needs needs READ needs NOTIFY needsChanged)
    Q_PROPERTY(orvik::Quota quota READ quota NOTIFY quotaChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(QString reply READ reply WRITE setReply NOTIFY replyChanged)
    Q_PROPERTY(bool thinking READ thinking WRITE setThinking NOTIFY thinkingChanged)
    Q_PROPERTY(orvik::ChatHealth chatHealth READ chatHealth WRITE setChatHealth NOTIFY chatHealthChanged)
    Q_PROPERTY(QList<orvik::ChatMessage> messages READ messages WRITE setMessages NOTIFY messagesChanged)
    Q_PROPERTY(QStringList sources READ sources NOTIFY sourcesChanged)
    Q_PROPERTY(QList<orvik::DetectedAgent> detected READ detected WRITE setDetected NOTIFY detectedChanged)
    Q_PROPERTY(
        bool claudeConnected READ claudeConnected WRITE setClaudeConnected NOTIFY claudeConnectedChanged)
    Q_PROPERTY(bool codexConnected READ codexConnected WRITE setCodexConnected NOTIFY codexConnectedChanged)
    Q_PROPERTY(bool geminiConnected READ geminiConnected NOTIFY geminiConnectedChanged)
    Q_PROPERTY(bool cursorConnected READ cursorConnected NOTIFY cursorConnectedChanged)
    Q_PROPERTY(orvik::OrvikPersona persona READ persona NOTIFY personaChanged)
    Q_PROPERTY(QList<orvik::FleetSession> fleet READ fleet WRITE setFleet NOTIFY fleetChanged)
    Q_PROPERTY(QList<orvik::SourceLoad> sourceLoads READ sourceLoads NOTIFY sourceLoadsChanged)
    Q_PROPERTY(QList<orvik::AttentionItem> attentionItems READ attentionItems NOTIFY attentionItemsChanged)
    Q_PROPERTY(QString attentionHeadline READ attentionHeadline NOTIFY attentionHeadlineChanged)
    Q_PROPERTY(QString attentionExplain READ attentionExplain NOTIFY attentionExplainChanged)
    Q_PROPERTY(orvik::GrowthState growth READ growth WRITE setGrowth NOTIFY growthChanged)
    Q_PROPERTY(double petScale READ petScale NOTIFY petScaleChanged)
    Q_PROPERTY(double petOpacity READ petOpacity NOTIFY petOpacityChanged)
    Q_PROPERTY(std::optional<orvik::PermRequest> pendingApproval READ pendingApproval WRITE setPendingApproval
                   NOTIFY pendingApprovalChanged)
    Q_PROPERTY(
        orvik::VoiceProfile voiceProfile READ voiceProfile WRITE setVoiceProfile NOTIFY voiceProfileChanged)
    Q_PROPERTY(std::optional<QString> previewStyled READ previewStyled WRITE setPreviewStyled NOTIFY
                   previewStyledChanged)
    Q_PROPERTY(bool awaitingImageApproval READ awaitingImageApproval WRITE setAwaitingImageApproval NOTIFY
                   awaitingImageApprovalChanged)
    Q_PROPERTY(std::optional<orvik::GenOutcome> genOutcome READ genOutcome WRITE setGenOutcome NOTIFY
                   genOutcomeChanged)
    Q_PROPERTY(QStringList genCompletedSets READ genCompletedSets WRITE setGenCompletedSets NOTIFY
                   genCompletedSetsChanged)
    Q_PROPERTY(orvik::VoiceHealth voiceHealth READ voiceHealth WRITE setVoiceHealth NOTIFY voiceHealthChanged)
    Q_PROPERTY(orvik::PetProfile profile READ profile WRITE setProfile NOTIFY profileChanged)
    Q_PROPERTY(bool cloning READ cloning WRITE setCloning NOTIFY cloningChanged)
    Q_PROPERTY(
        std::optional<QString> genProgress READ genProgress WRITE setGenProgress NOTIFY genProgressChanged)
    Q_PROPERTY(double genFraction READ genFraction WRITE setGenFraction NOTIFY genFractionChanged)
    Q_PROPERTY(std::optional<QString> genError READ genError WRITE setGenError NOTIFY genErrorChanged)
    Q_PROPERTY(bool productAccessGranted READ productAccessGranted WRITE setProductAccessGranted NOTIFY
                   productAccessGrantedChanged)
    Q_PROPERTY(
        QString chatAccessLabel READ chatAccessLabel WRITE setChatAccessLabel NOTIFY chatAccessLabelChanged)
    Q_PROPERTY(QString imageAccessLabel READ imageAccessLabel WRITE setImageAccessLabel NOTIFY
                   imageAccessLabelChanged)
    Q_PROPERTY(orvik::UsageStats usage READ usage NOTIFY usageChanged)
    Q_PROPERTY(QString guardStatus READ guardStatus NOTIFY guardStatusChanged)

public:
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

    // Restores the pet's state, starts the inbox watcher and the four loops. Main thread.
    explicit PetStore(QObject* parent = nullptr);
    ~PetStore() override;

    // --- observed fields ---
    QString mood() const { return mood_; }
    Needs needs() const { return needs_; }
    Quota quota() const { return quota_; }
    bool connected() const { return connected_; }
    QString reply() const { return reply_; }
    bool thinking() const { return thinking_; }
    ChatHealth chatHealth() const { return chatHealth_; }
    QList<ChatMessage> messages() const { return messages_; }
    QStringList sources() const { return sources_; }
    QList<DetectedAgent> detected() const { return detected_; }
    bool claudeConnected() const { return claudeConnected_; }
    bool codexConnected() const { return codexConnected_; }
    bool geminiConnected() const { return geminiConnected_; }
    bool cursorConnected() const { return cursorConnected_; }
    OrvikPersona persona() const { return persona_; }
    QList<FleetSession> fleet() const { return fleet_; }
    QList<SourceLoad> sourceLoads() const { return sourceLoads_; }
    QList<AttentionItem> attentionItems() const { return attentionItems_; }
    QString attentionHeadline() const { return attentionHeadline_; }
    QString attentionExplain() const { return attentionExplain_; }
    GrowthState growth() const { return growth_; }
    double petScale() const { return petScale_; }
    double petOpacity() const { return petOpacity_; }
    std::optional<PermRequest> pendingApproval() const { return pendingApproval_; }
    VoiceProfile voiceProfile() const { return voiceProfile_; }
    std::optional<QString> previewStyled() const { return previewStyled_; }
    bool awaitingImageApproval() const { return awaitingImageApproval_; }
    std::optional<GenOutcome> genOutcome() const { return genOutcome_; }
    QStringList genCompletedSets() const { return genCompletedSets_; }
    VoiceHealth voiceHealth() const { return voiceHealth_; }
    PetProfile profile() const { return profile_; }
    bool cloning() const { return cloning_; }
    std::optional<QString> genProgress() const { return genProgress_; }
    double genFraction() const { return genFraction_; }
    std::optional<QString> genError() const { return genError_; }
    bool productAccessGranted() const { return productAccessGranted_; }
    QString chatAccessLabel() const { return chatAccessLabel_; }
    QString imageAccessLabel() const { return imageAccessLabel_; }
    UsageStats usage() const { return usage_; }
    // Why the permission guard could not be switched on; empty when the last switch worked.
    QString guardStatus() const { return guardStatus_; }

    void setMood(const QString& v) { assign(mood_, v, &PetStore::moodChanged); }
    void setNeeds(const Needs& v) { assign(needs_, v, &PetStore::needsChanged); }
    void setQuota(const Quota& v) { assign(quota_, v, &PetStore::quotaChanged); }
    void setConnected(bool v) { assign(connected_, v, &PetStore::connectedChanged); }
    void setReply(const QString& v) { assign(reply_, v, &PetStore::replyChanged); }
    void setThinking(bool v) { assign(thinking_, v, &PetStore::thinkingChanged); }
    void setChatHealth(ChatHealth v) { assign(chatHealth_, v, &PetStore::chatHealthChanged); }
    void setMessages(const QList<ChatMessage>& v) { assign(messages_, v, &PetStore::messagesChanged); }
    void setSources(const QStringList& v) { assign(sources_, v, &PetStore::sourcesChanged); }
    void setDetected(const QList<DetectedAgent>& v) { assign(detected_, v, &PetStore::detectedChanged); }
    void setClaudeConnected(bool v) { assign(claudeConnected_, v, &PetStore::claudeConnectedChanged); }
    void setCodexConnected(bool v) { assign(codexConnected_, v, &PetStore::codexConnectedChanged); }
    void setPersonaField(const OrvikPersona& v) { assign(persona_, v, &PetStore::personaChanged); }
    void setFleet(const QList<FleetSession>& v) { assign(fleet_, v, &PetStore::fleetChanged); }
    void setGrowth(const GrowthState& v) { assign(growth_, v, &PetStore::growthChanged); }
    void setPendingApproval(const std::optional<PermRequest>& v) {
        assign(pendingApproval_, v, &PetStore::pendingApprovalChanged);
    }
    void setVoiceProfile(const VoiceProfile& v) { assign(voiceProfile_, v, &PetStore::voiceProfileChanged); }
    void setPreviewStyled(const std::optional<QString>& v) {
        assign(previewStyled_, v, &PetStore::previewStyledChanged);
    }
    void setAwaitingImageApproval(bool v) {
        assign(awaitingImageApproval_, v, &PetStore::awaitingImageApprovalChanged);
    }
    void setGenOutcome(const std::optional<GenOutcome>& v) {
        assign(genOutcome_, v, &PetStore::genOutcomeChanged);
    }
    void setGenCompletedSets(const QStringList& v) {
        assign(genCompletedSets_, v, &PetStore::genCompletedSetsChanged);
    }
    void setVoiceHealth(const VoiceHealth& v) { assign(voiceHealth_, v, &PetStore::voiceHealthChanged); }
    void setProfile(const PetProfile& v) { assign(profile_, v, &PetStore::profileChanged); }
    void setCloning(bool v) { assign(cloning_, v, &PetStore::cloningChanged); }
    void setGenProgress(const std::optional<QString>& v) {
        assign(genProgress_, v, &PetStore::genProgressChanged);
    }
    void setGenFraction(double v) { assign(genFraction_, v, &PetStore::genFractionChanged); }
    void setGenError(const std::optional<QString>& v) { assign(genError_, v, &PetStore::genErrorChanged); }
    void setProductAccessGranted(bool v) {
        assign(productAccessGranted_, v, &PetStore::productAccessGrantedChanged);
    }
    void setChatAccessLabel(const QString& v) {
        assign(chatAccessLabel_, v, &PetStore::chatAccessLabelChanged);
    }
    void setImageAccessLabel(const QString& v) {
        assign(imageAccessLabel_, v, &PetStore::imageAccessLabelChanged);
    }
    void setUsage(const UsageStats& v) { assign(usage_, v, &PetStore::usageChanged); }

    // --- unobserved state ---
    OrvikAPI& api() { return *api_; }
    const std::optional<RecentDone>& recentDone() const { return recentDone_; }
    const std::optional<SoftConfirm>& softConfirm() const { return softConfirm_; }
    // The approval card clears the soft confirmation when the user has seen it.
    void clearSoftConfirm() { softConfirm_.reset(); }
    InboxWatcher* inbox() const { return inbox_.get(); }
    const std::optional<LinePack>& linePack() const { return linePack_; }
    ImageApprovalGate& approvalGate() { return approvalGate_; }
    const ProactiveGate& gate() const { return gate_; }
    QUuid generationToken() const { return generationToken_; }
    void setGenerationToken(QUuid token) { generationToken_ = token; }
    QDateTime lastPetTap() const { return lastPetTap_; }
    void setLastPetTap(const QDateTime& at) { lastPetTap_ = at; }
    bool bootstrapped() const { return bootstrapped_; }
    bool cloudReady() const { return cloudReady_; }
    void setCloudReady(bool ready) { cloudReady_ = ready; }

    // --- cloud sync ---
    // One sync with the cloud; never fails. `updateChatHealth` lets the answer set the chat state.
    QCoro::Task<> load(bool updateChatHealth);
    // Schedules one sync on the main thread and returns at once.
    void refresh();

    // --- agent hooks ---
    void handleHookSignals(const HookSignals& signalList);
    void refreshHookFlags();
    void setGeminiConnected(bool on);
    void setCursorConnected(bool on);
    // Switches Claude Code's permission guard. False (with `guardStatus` saying why) when it could not be
    // switched; the guard then stays as the settings file holds it.
    bool setActConnected(bool on);

    // --- monitor refresh ---
    void refreshAttention();
    void scanSourcesOnly(bool deep);
    QCoro::Task<> captureUsage();

    // --- companion ---
    // The speech bubble: shows the line, speaks it when speech is on and clears it after the dwell time.
    void say(const QString& text);
    void scheduleBubbleClear();
    // The mood from the needs, handed to the desktop pet; a change into a need mood says so through the gate.
    void refreshPetMoodOnly();
    // An unsolicited line at priority 0 through the proactive gate.
    void proactiveLine(const QString& line);
    void applyPersonaContext();
    void loadLinePack();
    // Makes the persona the selected pet: selection, profile, lines, voice and the desktop pet follow.
    void setPersona(const OrvikPersona& persona);

    // --- pet interactions ---
    // Care: a tap on the pet, feeding and rest raise the needs, play an action and bring the desktop pet
    // back.
    void petTapped();
    void feed();
    void rest();
    // Plays one action by frame-set name or action id; false (with a bubble line) when no scene could play
    // it.
    bool playPetAction(const QString& name);
    // Plays the first of the preferred actions that has frames, else a fallback.
    bool playPetActionPreferring(const QStringList& prefer);
    void playRandomPetAction();
    void renameCustomPersona(const QString& id, const QString& name);
    void updateCustomCharacter(const QString& id, const QString& character);
    void saveProfileEdits(const PetProfile& profile);
    // Kept within 0.8...2.4 and 0.3...1.0, stored in the user defaults.
    void setPetScale(double scale);
    void setPetOpacity(double opacity);

    // --- account and cloud ---
    // The start-up cloud work in one task on the main thread: remote configuration, token refresh, the
    // client's account, first sync, chat history and pet upload as the configuration allows. Callers need not
    // keep the task; it runs to its end by itself.
    QCoro::Task<> bootstrapCloud();
    // After a sign-in, sign-out or token refresh: the client follows the account at once (and starts a new
    // cloud session); sync, chat history and, when signed in, the pet upload follow in the returned task.
    QCoro::Task<> onAuthChanged();
    // Replaces the chat with the cloud's history of that pet; does nothing without a cloud session or
    // account, and keeps the chat when the cloud cannot be reached.
    QCoro::Task<> pullChatHistory(QString personaId);
    // Re-reads the account's pet-creation access and the chat and pet-creation labels. Never fails.
    QCoro::Task<> refreshAccessStatus();
    // The cloud's entitlement answer, after a sync with the stored access token.
    QCoro::Task<ApiResult<QJsonObject>> fetchEntitlements();
    // Asks for a capability ("chat" or "image_gen"), after a sync with the stored access token.
    QCoro::Task<ApiResult<QJsonObject>> requestEntitlement(QString capability);
    // The cloud's free-form quota object as a record; none without both remaining counts.
    static std::optional<Quota> quotaFromDict(const std::optional<QJsonObject>& dict);

private:
    // Sends the selected pet's id and name to the cloud for the signed-in account; drops every failure.
    QCoro::Task<> pushPetCloud();
    QCoro::Task<std::optional<ApiError>> syncForAccount();

signals:
    void moodChanged();
    void needsChanged();
    void quotaChanged();
    void connectedChanged();
    void replyChanged();
    void thinkingChanged();
    void chatHealthChanged();
    void messagesChanged();
    void sourcesChanged();
    void detectedChanged();
    void claudeConnectedChanged();
    void codexConnectedChanged();
    void geminiConnectedChanged();
    void cursorConnectedChanged();
    void personaChanged();
    void fleetChanged();
    void sourceLoadsChanged();
    void attentionItemsChanged();
    void attentionHeadlineChanged();
    void attentionExplainChanged();
    void growthChanged();
    void petScaleChanged();
    void petOpacityChanged();
    void pendingApprovalChanged();
    void voiceProfileChanged();
    void previewStyledChanged();
    void awaitingImageApprovalChanged();
    void genOutcomeChanged();
    void genCompletedSetsChanged();
    void voiceHealthChanged();
    void profileChanged();
    void cloningChanged();
    void genProgressChanged();
    void genFractionChanged();
    void genErrorChanged();
    void productAccessGrantedChanged();
    void chatAccessLabelChanged();
    void imageAccessLabelChanged();
    void usageChanged();
    void guardStatusChanged();

private:
    template <typename T>
    void assign(T& field, const T& value, void (PetStore::*changed)()) {
        field = value;
        emit(this->*changed)();
    }

    void start();
    QCoro::Task<> syncLoop();
    QCoro::Task<> fleetLoop();
    QCoro::Task<> needsLoop();
    QCoro::Task<> usageLoop();
    QCoro::Task<> scanSources(bool deep);
    void passLine(const QString& line, int priority, bool notify, const QString& titleSuffix,
                  const QString& body);
    void uploadSignals(const HookSignals& signalList);

    QString mood_ = QStringLiteral("…");
    Needs needs_{80, 80, 80, 0};
    Quota quota_;
    bool connected_ = false;
    QString reply_;
    bool thinking_ = false;
    ChatHealth chatHealth_ = ChatHealth::checking;
    QList<ChatMessage> messages_;
    std::unique_ptr<OrvikAPI> api_;
    QStringList sources_;
    QList<DetectedAgent> detected_;
    bool claudeConnected_ = false;
    bool codexConnected_ = false;
    bool geminiConnected_ = false;
    bool cursorConnected_ = false;
    OrvikPersona persona_;
    QList<FleetSession> fleet_;
    QList<SourceLoad> sourceLoads_;
    QList<AttentionItem> attentionItems_;
    QString attentionHeadline_ = QStringLiteral("都安静 · 没有要你拍板的事");
    QString attentionExplain_ = QStringLiteral("一切平静。");
    std::optional<RecentDone> recentDone_;
    std::optional<SoftConfirm> softConfirm_;
    std::unique_ptr<InboxWatcher> inbox_;
    // What the usage captures and fleet scans keep of the agents' logs, so the next one reads only what
    // changed; shared with the scan running in the background, which may outlive the store.
    std::shared_ptr<UsageCache> usageCache_ = std::make_shared<UsageCache>();
    std::optional<LinePack> linePack_;
    GrowthState growth_;
    double petScale_ = 1.4;
    double petOpacity_ = 1.0;
    std::optional<PermRequest> pendingApproval_;
    VoiceProfile voiceProfile_;
    std::optional<QString> previewStyled_;
    bool awaitingImageApproval_ = false;
    ImageApprovalGate approvalGate_;
    std::optional<GenOutcome> genOutcome_;
    QStringList genCompletedSets_;
    VoiceHealth voiceHealth_ = VoiceHealth::idle();
    PetProfile profile_;
    bool cloning_ = false;
    std::unique_ptr<TimerHandle> bubbleClearTask_;
    ProactiveGate gate_;
    std::optional<QString> genProgress_;
    double genFraction_ = 0;
    std::optional<QString> genError_;
    QUuid generationToken_ = QUuid::createUuid();
    bool productAccessGranted_ = false;
    QString chatAccessLabel_ = QStringLiteral("—");
    QString imageAccessLabel_ = QStringLiteral("—");
    QDateTime lastPetTap_;
    UsageStats usage_;
    bool bootstrapped_ = false;
    bool cloudReady_ = false;
    QString guardStatus_;
};

}  // namespace orvik
