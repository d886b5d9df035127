#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "companion/ProactiveGate.h"
#include "core/CancelToken.h"
#include "core/Result.h"
#include "core/Throttle.h"
#include "jobs/ImageApprovalGate.h"
#include "monitor/HookParser.h"
#include "monitor/UsageCache.h"
#include "store/AccountState.h"
#include "store/ChatState.h"
#include "store/CompanionState.h"
#include "store/CreationState.h"
#include "store/MonitorState.h"
#include "store/SessionRenewal.h"

namespace orvik {

class AuthSession;
class SignalUploader;
class CloudConfig;
struct ChatStreamEnd;
class InboxWatcher;
struct HttpClients;
class LoopWaits;
class OrvikAPI;
class PetMaker;
struct RelayStyles;
class Speaker;
class TimerHandle;
class VisiblePet;

// What the store works with that the application object owns; each outlives the store.
struct StoreLinks {
    HttpClients& http;
    CloudConfig& cloudConfig;
    AuthSession& auth;
    Speaker& speaker;
    VisiblePet* pet = nullptr;  // the pet on show; none in runs without one
};

// The central store: a façade over the domain states (monitor, account, companion, chat, creation), which
// hold every user-visible field and emit its change signal on every assignment. The store runs the loops,
// answers the agent hooks and the cloud, and keeps the reactions that cross domains; views read the states
// and call the store's intentions. Main thread only: work done elsewhere (scans, probes, the inbox watcher)
// hands its result back to the main thread first.
class PetStore : public QObject {
    Q_OBJECT

public:
    // Restores the pet's state, starts the inbox watcher and the four loops. Main thread.
    explicit PetStore(StoreLinks links, QObject* parent = nullptr);
    ~PetStore() override;

    // --- the domain states ---
    MonitorState& monitor() { return monitor_; }
    const MonitorState& monitor() const { return monitor_; }
    AccountState& account() { return account_; }
    const AccountState& account() const { return account_; }
    CompanionState& companion() { return companion_; }
    const CompanionState& companion() const { return companion_; }
    ChatState& chat() { return chat_; }
    const ChatState& chat() const { return chat_; }
    CreationState& creation() { return creation_; }
    const CreationState& creation() const { return creation_; }
    // The owner of pet making: its jobs write the creation state.
    PetMaker& petMaker() { return *maker_; }

    // --- unobserved state ---
    OrvikAPI& api() { return *api_; }
    InboxWatcher* inbox() const { return inbox_.get(); }
    const ProactiveGate& gate() const { return gate_; }

    // --- cloud sync ---
    // One sync with the cloud; never fails. `updateChatHealth` lets the answer set the chat state.
    QCoro::Task<> load(bool updateChatHealth);
    // Schedules one sync on the main thread and returns at once.
    void refresh();
    // After the machine woke from a suspend: the sync, fleet, needs and usage loops end their waits and run
    // their next pass now (the waits do not count the time asleep).
    void wakeLoops();
    // How many of the four loops wait for their next pass now; the others are in a pass.
    int waitingLoops() const;

    // --- agent hooks ---
    void handleHookSignals(const HookSignals& signalList);
    void refreshHookFlags();
    // Writes (true) or removes (false) our hook in the agent's configuration through its connector, then
    // shows what the file holds now and re-ranks attention. Gives the connector's outcome, so that a refusal
    // can say why; the flag read back tells whether the hook is in place. Agents without a connector are
    // ignored.
    Result<void> setAgentConnected(const QString& agentId, bool on);
    void setGeminiConnected(bool on);
    void setCursorConnected(bool on);
    // Switches Claude Code's permission guard. False (with `guardStatus` saying why) when it could not be
    // switched; the guard then stays as the settings file holds it.
    bool setActConnected(bool on);
    // The approval card's answer for the request it showed: writes the decision and takes the request out of
    // the queue only while it still waits; false (nothing written) when it no longer does.
    bool answerApproval(const QString& requestId, bool allow);
    // The most requests that wait at once; beyond it the oldest is dropped.
    static constexpr qsizetype kMaxWaitingApprovals = 32;

    // --- monitor refresh ---
    // Ranks attention again now. The hooks ask for it through a throttle instead: a burst of lines re-ranks
    // once every kAttentionWindow, and the last line is always ranked.
    void refreshAttention();
    static constexpr std::chrono::milliseconds kAttentionWindow{250};
    // The pet's reaction to hook lines of one kind (a permission request, a finish, a wait, a running agent)
    // comes at most once per window in a burst, for the newest line of that kind; the records, the waiting
    // requests and the upload follow every line.
    static constexpr std::chrono::milliseconds kHookReactionWindow{2000};
    void scanSourcesOnly(bool deep);
    QCoro::Task<> captureUsage();

    // --- companion ---
    // The speech bubble: shows the line, speaks it when speech is on and clears it after the dwell time.
    void say(const QString& text);
    void scheduleBubbleClear();
    // Shows the line in the bubble as it is: not spoken, not cleared after the dwell time.
    void showReply(const QString& text);
    // The mood from the needs, handed to the desktop pet; a change into a need mood says so through the gate.
    void refreshPetMoodOnly();
    // An unsolicited line at priority 0 through the proactive gate.
    void proactiveLine(const QString& line);
    void applyPersonaContext();
    void loadLinePack();
    // Makes the persona the selected pet: selection, profile, lines, voice and the desktop pet follow.
    void setPersona(const OrvikPersona& persona);

    // --- chat ---
    // The chat tab's message, trimmed: shows it at once with an empty pet message that the cloud's answer
    // streams into, then books or explains the turn. False, with nothing changed, for a blank text or while a
    // turn runs (the text is dropped).
    bool send(const QString& text);
    // One streamed piece of a turn's answer: added at the end of the bubble's reply and of the turn's message
    // (while the chat still holds it), in place, so a piece costs the same however long the answer is.
    void addReplyPiece(const QUuid& messageId, const QString& piece);
    // What the cloud's chat calls the persona's kind: "anime" for tier 3, "orvik" for tier 1, else
    // "custom_pet" for a pet made from a photo, else the persona's id.
    static QString speciesKey(const OrvikPersona& persona);

    // --- voice ---
    // Writes the working copy (the companion's voiceProfile) to the current pet's voice.json. A failed write
    // keeps the old file, and the working copy keeps its values.
    void saveVoiceProfile();
    // Speaks the preview sentence with the working copy, saved or not; each status goes to voiceHealth.
    void previewVoice();
    // The voice settings' edit of the working copy; nothing is written until saveVoiceProfile().
    void editVoiceProfile(const VoiceProfile& edited);
    // Back to "语音待机", as after the user picked another speech service; for the system voice, its last
    // failure instead while no line of it has been tried since.
    void resetVoiceHealth();

    // --- voice cloning ---
    // Gives the current pet a voice cloned from the audio file at `from`, shown under `label` ("我的克隆音色"
    // when blank). The whole file is read before the call returns, so the caller may delete it at once; the
    // key is looked up off the main thread, and the enrolment runs in the background; both report through
    // `cloning` and `voiceHealth`. The clone goes to the pet that was current at the call.
    void cloneVoice(const QString& from, const QString& label);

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
    // A chosen item of the pet's action menu: `frameSet` is empty when the item lost it, `title` is the
    // item's text.
    void playMenuAction(const QString& frameSet, const QString& title, bool hasFrames);
    void renameCustomPersona(const QString& id, const QString& name);
    void updateCustomCharacter(const QString& id, const QString& character);
    void saveProfileEdits(const PetProfile& profile);
    // Removes the custom pet at once, then selects what the stored selection has become: the default pet when
    // the removed one was selected, else the selected pet again.
    void deleteCustomPersona(const QString& id);
    // Brings the desktop pet out (nothing when it is out already); the stored desktop-pet setting stays.
    void showDesktopPet();
    // Kept within 0.8...2.4 and 0.3...1.0, stored in the user defaults.
    void setPetScale(double scale);
    void setPetOpacity(double opacity);

    // --- pet creation (PetStoreCreation.cpp) ---
    // Renders only the frame sets the custom pet is missing; the job reports through the creation state's
    // progress, fraction and error. A running job is cancelled, unless the fill is refused (then only the
    // error line tells why).
    void fillMissingAnimations(const QString& personaId);

    // --- image approval ---
    // The studio's verdict on the styled image the creation job waits for: the waiting slot is emptied, then
    // the job is answered. Nothing happens when no job waits, so a second answer is dropped.
    void answerImageApproval(ImageApprovalGate::Verdict verdict);

    // --- account and cloud ---
    // The start-up cloud work in one task on the main thread: remote configuration, token refresh, the
    // client's account, first sync, chat history and pet upload as the configuration allows. Callers need not
    // keep the task; it runs to its end by itself.
    QCoro::Task<> bootstrapCloud();
    // After a sign-in, sign-out or token refresh: the client follows the account at once (and starts a new
    // cloud session); sync, chat history and, when signed in, the pet upload follow in the returned task.
    QCoro::Task<> onAuthChanged();
    // Replaces the chat with the cloud's history of that pet while it is still the selected one; does nothing
    // without a cloud session or account, and keeps the chat when the cloud cannot be reached.
    QCoro::Task<> pullChatHistory(QString personaId);
    // Re-reads the account's pet-creation access and the chat and pet-creation labels. Never fails.
    QCoro::Task<> refreshAccessStatus();
    // The cloud's entitlement answer, after a sync with the stored access token.
    QCoro::Task<Result<QJsonObject>> fetchEntitlements();
    // Asks for a capability ("chat" or "image_gen"), after a sync with the stored access token.
    QCoro::Task<Result<QJsonObject>> requestEntitlement(QString capability);
    // What the settings window's account page learned from an entitlement answer: the chat and pet-creation
    // labels the other views show, and whether the account may create pets.
    void adoptAccessStatus(const QString& chatLabel, const QString& imageLabel, bool productAccess);
    // The cloud's free-form quota object as a record; none without both remaining counts.
    static std::optional<Quota> quotaFromDict(const std::optional<QJsonObject>& dict);

    // --- pet creation (PetStoreCreation.cpp) ---
    // Starts a creation job for what the studio confirmed and returns at once: a running job is cancelled,
    // the request continues the newest unfinished job of the same request or makes a new pet, and the run
    // goes on in the background, showing its progress, question and outcome in the creation state.
    // `sourceImage` is the photo's path; `avatarPath` an avatar the studio prepared.
    void generateAnimatedPersona(const QString& name, const QString& style, const QString& personality,
                                 const QString& extra, const QString& sourceImage,
                                 const std::optional<QString>& avatarPath, const QString& outfit,
                                 const QString& actionWishes);
    // The relay's style suggestions for the photo (a data URL); `hint` is the user's own wish, sent when not
    // empty.
    QCoro::Task<Result<RelayStyles>> styleSuggestions(QString imageDataUrl, QString hint);

    // --- the studio's cloud turns (PetStoreGuide.cpp) ---
    // One turn of the creation guide for the chat so far, with the stored sign-in and the chat turn's
    // refresh-and-retry policy; `image` (a data URL) goes along when given.
    QCoro::Task<RenewedResult<QString>> guideTurn(QString mode, QJsonArray messages,
                                                  std::optional<QString> image, bool forceClose);
    // A short line of the pet of this kind ("opening", "birth", "usage", …) with the stored sign-in.
    QCoro::Task<Result<QString>> petLine(QString kind, QString name, QString character, QStringList topics);

private:
    // What the pet maker sees of the store (PetStoreCreation.cpp).
    class MakerHost;
    void makePetMaker();
    // Runs the request on the cloud client once it carries the stored access token (read off the main
    // thread).
    QCoro::Task<Result<QString>> signedInTurn(std::function<QCoro::Task<Result<QString>>(OrvikAPI&)> request);

    // Sends the selected pet's id and name to the cloud for the signed-in account; drops every failure.
    QCoro::Task<> pushPetCloud();
    QCoro::Task<Result<void>> syncForAccount();
    QCoro::Task<> enrollClone(std::optional<QByteArray> sample, QString extension, QString label,
                              QString personaId);
    // A new pet's voice pick lands after the store loaded the pet's default voice (PetStoreVoice.cpp): the
    // working copy follows the pick unless the user changed it meanwhile.
    void followVoicePicks();
    void voicePickStored(const QString& personaId);

    void start();
    QCoro::Task<> syncLoop();
    QCoro::Task<> fleetLoop();
    QCoro::Task<> needsLoop();
    QCoro::Task<> usageLoop();
    QCoro::Task<> scanSources(bool deep);
    void passLine(const QString& line, int priority, bool notify, const QString& titleSuffix,
                  const QString& body);
    void uploadSignals(const HookSignals& signalList);
    Throttle& reactionFor(const QString& kind);
    // What the pet does and says about an agent's line: its action, and its line through the gate.
    void reactToAgent(const HookSignals& signalList);
    // The waiting permission requests: a new one queues behind the others, each leaves when answered or when
    // its script has stopped waiting.
    void queueApproval(const PermRequest& request);
    void dropExpiredApprovals();
    void armApprovalExpiry();
    void showSources(const QList<DetectedAgent>& agents);
    // Where the speaker reports a line's statuses: the companion's voiceHealth while the store lives.
    std::function<void(const VoiceHealth&)> voiceHealthSink();

    // The chat turn (PetStoreChat.cpp).
    QCoro::Task<> chatTurn(QString text, QUuid messageId);
    QCoro::Task<Result<ChatStreamEnd>> chatStreamWithRefreshRetry(QString message, QUuid messageId);
    QCoro::Task<Result<ChatStreamEnd>> chatStreamAttempt(QString message, QUuid messageId);
    QCoro::Task<> bookAnswer(std::optional<QJsonObject> quota, QUuid messageId);
    QCoro::Task<> endTurnWithFailure(Error error, QUuid messageId);
    void showTurnText(const QUuid& messageId, const QString& text);
    QCoro::Task<> detectPersonalization(QString text);
    // The client carries the account's user id when the account names its subject (and, unless
    // `anySubject`, is signed in); its access token comes from the account session itself.
    void followStoredAccount(bool anySubject);
    // Speaks the line in the current pet's voice while speech is on.
    void speakIfVoiceOn(const QString& text);
    QCoro::Task<> generateLinePack(OrvikPersona persona);

    HttpClients& http_;
    CloudConfig& cloudConfig_;
    AuthSession& auth_;
    Speaker& speaker_;
    // How the system voice failed last, until a line of it is tried again (its systemSpeaking).
    std::optional<VoiceHealth::Fault> systemVoiceFault_;
    VisiblePet* pet_ = nullptr;
    MonitorState monitor_;
    AccountState account_;
    CompanionState companion_;
    ChatState chat_;
    CreationState creation_;
    std::unique_ptr<OrvikAPI> api_;
    // Declared after what they use, so they go first.
    std::unique_ptr<SignalUploader> signalUploads_;
    std::unique_ptr<MakerHost> makerHost_;
    std::unique_ptr<PetMaker> maker_;
    std::unique_ptr<InboxWatcher> inbox_;
    // What the usage captures and fleet scans keep of the agents' logs, so the next one reads only what
    // changed; shared with the scan running in the background, which may outlive the store.
    std::shared_ptr<UsageCache> usageCache_ = std::make_shared<UsageCache>();
    std::unique_ptr<LoopWaits> loopWaits_;
    std::unique_ptr<TimerHandle> bubbleClearTask_;
    std::unique_ptr<TimerHandle> approvalExpiry_;
    ProactiveGate gate_;
    Throttle attentionRefresh_{kAttentionWindow, this};
    std::map<QString, Throttle> hookReactions_;
};

}  // namespace orvik
