#pragma once

#include <QCoroTask>
#include <QImage>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "companion/PetProfile.h"
#include "core/Result.h"
#include "jobs/PetStyleOption.h"
#include "store/CreationState.h"
#include "studio/PetStudioDraft.h"
#include "studio/PetStudioMessage.h"
#include "studio/PetStudioPhase.h"

namespace orvik {

class AuthSession;
class OrvikAPI;
class PetStore;
class SubjectLift;

// The pet studio's state: the chat with the cloud guide, the draft it fills in, the reference photo, the
// style suggestions for it, and the hand-off to the store's creation job. One session serves every studio
// visit: whoever opens the studio binds the store (and the application's account session) and resets the
// session for a new pet or for editing one. Main thread only; every observed field emits its change signal
// on every assignment, also an equal one.
//
// Cloud work runs in main-thread tasks that the operations start and do not wait for. A reset (and, for the
// style suggestions, a new photo) starts a new epoch: work of an earlier epoch that comes back afterwards
// changes nothing of the new conversation.
class PetStudioSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(orvik::PetStudioMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(orvik::PetStudioPhase phase READ phase WRITE setPhase NOTIFY phaseChanged)
    Q_PROPERTY(QList<orvik::PetStudioMessage> messages READ messages WRITE setMessages NOTIFY messagesChanged)
    Q_PROPERTY(orvik::PetStudioDraft draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(std::optional<QString> sourceImagePath READ sourceImagePath WRITE setSourceImagePath NOTIFY
                   sourceImagePathChanged)
    Q_PROPERTY(QImage previewImage READ previewImage WRITE setPreviewImage NOTIFY previewImageChanged)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QString> errorText READ errorText WRITE setErrorText NOTIFY errorTextChanged)
    Q_PROPERTY(std::optional<QString> noticeText READ noticeText WRITE setNoticeText NOTIFY noticeTextChanged)
    Q_PROPERTY(std::optional<QString> editPersonaId READ editPersonaId WRITE setEditPersonaId NOTIFY
                   editPersonaIdChanged)
    Q_PROPERTY(QList<orvik::PetStyleOption> styleOptions READ styleOptions WRITE setStyleOptions NOTIFY
                   styleOptionsChanged)
    Q_PROPERTY(QString styleSubject READ styleSubject WRITE setStyleSubject NOTIFY styleSubjectChanged)
    Q_PROPERTY(bool stylesLoading READ stylesLoading WRITE setStylesLoading NOTIFY stylesLoadingChanged)
    Q_PROPERTY(std::optional<QString> styleError READ styleError WRITE setStyleError NOTIFY styleErrorChanged)
    Q_PROPERTY(
        std::optional<QString> pickedStyle READ pickedStyle WRITE setPickedStyle NOTIFY pickedStyleChanged)

public:
    // The chat's upload marker: a user message that by itself never counts as the user having said something.
    static inline const QString kUploadMarker = QStringLiteral("（已上传参考图）");
    // The four things the newborn pet may teach, in the order the cloud receives them.
    static const QStringList& usageTopics();

    explicit PetStudioSession(QObject* parent = nullptr);
    ~PetStudioSession() override;

    // --- observed fields ---
    PetStudioMode mode() const { return mode_; }
    PetStudioPhase phase() const { return phase_; }
    const QList<PetStudioMessage>& messages() const { return messages_; }
    const PetStudioDraft& draft() const { return draft_; }
    // The reference photo's path; none before the user chose one.
    const std::optional<QString>& sourceImagePath() const { return sourceImagePath_; }
    // The photo for display; a null image when there is none or the file is no image.
    const QImage& previewImage() const { return previewImage_; }
    const QString& input() const { return input_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const std::optional<QString>& noticeText() const { return noticeText_; }
    const std::optional<QString>& editPersonaId() const { return editPersonaId_; }
    const QList<PetStyleOption>& styleOptions() const { return styleOptions_; }
    const QString& styleSubject() const { return styleSubject_; }
    bool stylesLoading() const { return stylesLoading_; }
    const std::optional<QString>& styleError() const { return styleError_; }
    // The id of the suggestion the user picked.
    const std::optional<QString>& pickedStyle() const { return pickedStyle_; }

    void setMode(PetStudioMode v);
    void setPhase(PetStudioPhase v);
    void setMessages(const QList<PetStudioMessage>& v);
    void setDraft(const PetStudioDraft& v);
    void setSourceImagePath(const std::optional<QString>& v);
    void setPreviewImage(const QImage& v);
    void setInput(const QString& v);
    void setBusy(bool v);
    void setErrorText(const std::optional<QString>& v);
    void setNoticeText(const std::optional<QString>& v);
    void setEditPersonaId(const std::optional<QString>& v);
    void setStyleOptions(const QList<PetStyleOption>& v);
    void setStyleSubject(const QString& v);
    void setStylesLoading(bool v);
    void setStyleError(const std::optional<QString>& v);
    void setPickedStyle(const std::optional<QString>& v);

    // --- unobserved ---
    // The hint of the last successful style request.
    const QString& styleHintUsed() const { return styleHintUsed_; }
    // The photo as a JPEG data URL ready to send; none without a photo or when it could not be read.
    const std::optional<QString>& imageDataURL() const { return imageDataURL_; }

    // The central store, held weakly.
    PetStore* store() const;
    void setStore(PetStore* store);
    // The application's account session, held weakly: the guide's access check and token refresh.
    AuthSession* authSession() const;
    void setAuthSession(AuthSession* auth);
    // The segmentation the avatar is made with; the platform's own unless one is set.
    void setSubjectLift(std::shared_ptr<const SubjectLift> lift);

    // --- conversation ---
    // A new pet: create mode, waiting for a photo, everything empty; the welcome line follows.
    void resetCreate();
    // Editing an existing pet: edit mode, chatting, the draft holding its name, character and the five
    // profile texts (not the notes); the welcome line follows.
    void resetEdit(const QString& personaId, const QString& name, const QString& character,
                   const PetProfile& profile);
    // The photo the user chose (create mode, not while a guide turn runs): the upload marker, a guide turn
    // about the photo and style suggestions for it.
    void attachImage(const QString& path);
    // The text field's content as the user's message, then a guide turn.
    void sendUser();
    // Whether the draft may be handed on: a photo (create mode), something the user said or picked, and a
    // name, soul or style; an edit also needs the guide to have answered the last turn. `busy` is not part of
    // it.
    bool canGenerateNow() const;
    // True with a pick, else when a user message is more than the upload marker.
    static bool hasExplicitUserInput(const QList<PetStudioMessage>& messages,
                                     const std::optional<QString>& pickedStyle);

    // The welcome line of a visit; dropped when the mode changed or the chat is no longer empty.
    QCoro::Task<> fetchOpeningLine(QString kind, QString name, QString character);
    // One guide turn: the whole chat goes to the guide, `userText` only decides whether the user closes the
    // conversation; `isImageOpen` sends the photo along.
    QCoro::Task<> requestGuide(QString userText, bool isImageOpen);
    // One guide reply: the visible text as a message, the brief into the draft, the ready marker.
    void applyAssistantRaw(const QString& raw);
    // Folds a guide draft in: a non-empty field replaces, an empty one never erases.
    void mergeDraft(const PetStudioDraft& incoming);

    // --- style suggestions ---
    // Suggestions for the photo and the draft's style and extra notes; at most one request at a time, none
    // for a hint the suggestions on screen were made for.
    QCoro::Task<> loadStyles();
    // The footer's retry: clears the error and asks again.
    void retryStyles();
    // The user's pick: the draft's style, a chat line and a guide turn.
    void pickStyle(const PetStyleOption& option);
    // What a pick shows in the chat and what its guide turn is told; both carry the caution that the user
    // accepts rough edges when the option's score is below 4.
    struct StylePickTexts {
        QString message;
        QString guideText;
    };
    static StylePickTexts pickTexts(const PetStyleOption& option);
    // Which style wins when a guide draft brings one (`brief`) while the user picked a suggestion: without a
    // pick the guide's; with one, the pick stays while at least four fifths of the distinct characters of the
    // guide's style (as a reader counts them) occur in it.
    static QString resolveStyle(const QString& picked, const QString& brief, bool hasPick);
    // Whether a new draft style should bring new suggestions: not for a blank style, nor for one that asks
    // to stay faithful to the photo.
    static bool shouldAutoRefreshStyles(const QString& style);

    // --- hand-off and birth ---
    // The start button: saves an edit, or makes the avatar and starts the creation job.
    void confirmAndRun();
    // What the start button hands the creation job.
    struct JobRequest {
        QString name;
        QString style;
        QString personality;
        QString extra;
        QString sourceImage;
        std::optional<QString> avatarPath;
        QString outfit;
        QString actionWishes;
        bool operator==(const JobRequest&) const = default;
    };
    // How a job is started: the store's generateAnimatedPersona unless another starter is set.
    using JobStarter = std::function<void(PetStore&, const JobRequest&)>;
    void setJobStarter(JobStarter starter);
    // Every outcome the store publishes; acts only on one that ends this session's running creation.
    void handleGenOutcome(const std::optional<GenOutcome>& outcome);

    // --- support report ---
    // What the support report reads of the session and the store.
    struct DiagnosticsState {
        PetStudioPhase phase = PetStudioPhase::needImage;
        PetStudioMode mode = PetStudioMode::create;
        std::optional<QString> editPersonaId;
        std::optional<QString> errorText;
        QString selectedPersonaId;  // the store's selected pet
        std::optional<QString> genError;
    };
    // The plain-text report users copy for support: version and system, phase and mode, the pet (the edited
    // one, else the selected one) with its complete frame sets and its checkpoint's stage, and the two error
    // texts when there are any. Lines joined by "\n", none after the last.
    static QString diagnosticsText(const DiagnosticsState& state);
    QString diagnosticsText(const PetStore& store) const;

signals:
    void modeChanged();
    void phaseChanged();
    void messagesChanged();
    void draftChanged();
    void sourceImagePathChanged();
    void previewImageChanged();
    void inputChanged();
    void busyChanged();
    void errorTextChanged();
    void noticeTextChanged();
    void editPersonaIdChanged();
    void styleOptionsChanged();
    void styleSubjectChanged();
    void stylesLoadingChanged();
    void styleErrorChanged();
    void pickedStyleChanged();

private:
    void appendMessage(PetStudioMessage::Role role, const QString& text);
    void clearStyleState();
    void applyEdit(PetStore& store);
    void beginActivation();
    QCoro::Task<> petFirstWords();
    QCoro::Task<> petTeachesUsage(QString soul);
    QCoro::Task<> loadPhoto(QString path, quint64 epoch);
    QCoro::Task<> makeAvatarAndStart(JobRequest request, quint64 epoch);
    bool guideAllowed(const PetStore& store) const;

    PetStudioMode mode_ = PetStudioMode::create;
    PetStudioPhase phase_ = PetStudioPhase::needImage;
    QList<PetStudioMessage> messages_;
    PetStudioDraft draft_;
    std::optional<QString> sourceImagePath_;
    QImage previewImage_;
    QString input_;
    bool busy_ = false;
    std::optional<QString> errorText_;
    std::optional<QString> noticeText_;
    std::optional<QString> editPersonaId_;
    QList<PetStyleOption> styleOptions_;
    QString styleSubject_;
    bool stylesLoading_ = false;
    std::optional<QString> styleError_;
    std::optional<QString> pickedStyle_;
    QString styleHintUsed_;
    QPointer<PetStore> store_;
    std::optional<QString> imageDataURL_;
    // The last guide turn of this conversation failed: the draft does not hold what the user last asked for,
    // so an edit is not applied (and not reported as saved) until a turn gets through.
    bool guideTurnFailed_ = false;

    QPointer<AuthSession> auth_;
    std::shared_ptr<const SubjectLift> lift_;
    JobStarter jobStarter_;
    // Raised by both resets: a guide turn or welcome line of an earlier conversation changes nothing.
    quint64 epoch_ = 0;
    // Raised by the resets and each new photo: a style reply for an earlier photo is dropped.
    quint64 styleEpoch_ = 0;
};

}  // namespace orvik
