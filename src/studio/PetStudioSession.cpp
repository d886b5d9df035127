/*
 * Runs the conversation that creates a pet from a photo or edits an existing one. In create mode a
 * photo is decoded, guide turns fill the draft while style suggestions load beside them, and
 * confirmAndRun starts the job whose outcome handleGenOutcome turns into a phase. In edit mode the
 * draft starts from the pet's settings and confirmAndRun writes it back at once. Slow work runs in
 * coroutines, which after a wait check that the session still exists and that epoch_, or
 * styleEpoch_ for suggestions, has not moved. The store has to be set before a reset for an
 * opening line to be asked for.
 */
#include "studio/PetStudioSession.h"

#include <QCoroFuture>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QSysInfo>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "cloud/AuthSession.h"
#include "cloud/OrvikAPI.h"
#include "companion/Personas.h"
#include "core/Diagnostics.h"
#include "generation/PetImageMaker.h"
#include "jobs/CloudPetBridge.h"
#include "jobs/JobRecords.h"
#include "platform/BuildInfo.h"
#include "platform/HttpClient.h"
#include "platform/ImageFile.h"
#include "platform/SubjectLift.h"
#include "store/Observed.h"
#include "store/PetStore.h"
#include "studio/PetStudioGuide.h"

namespace orvik {

namespace {

const QString kUnbound = QStringLiteral("内部错误：会话未绑定 store。");
const QString kPhotoGuideText = QStringLiteral("我已上传参考图，请先客观描述你看到的主体，再开始引导我。");
const QString kUnreadablePhoto =
    QStringLiteral("这张图片读不出来（格式不支持、文件损坏或尺寸太大），请换一张 JPG 或 PNG 照片。");

// An error as the user and the log read it.
QString describe(const Error& error) {
    return error.message.isEmpty() ? QStringLiteral("服务不可用") : error.message;
}

// The style request's hint: the draft's style and extra notes as they stand, empty ones left out.
QString styleHint(const PetStudioDraft& draft) {
    // For example, style 水彩 and extra 戴帽子 give 水彩；戴帽子, and two empty fields give an empty hint.
    // loadStyles compares this string with the last one answered, so a change in either field
    // counts as a new question.
    QStringList parts;
    for (const QString& part : {draft.style, draft.extra}) {
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    return parts.join(QStringLiteral("；"));
}

// The distinct user-perceived characters (grapheme clusters) of the text.
QSet<QString> characterSet(const QString& text) {
    // Splitting on grapheme boundaries keeps an emoji or a letter with its combining mark in one
    // piece. Repeats collapse: "aab" yields a and b. The finder returns -1 past the end, which
    // stops the loop.
    QSet<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        out.insert(text.mid(start, next - start));
        start = next;
    }
    return out;
}

}  // namespace

const QStringList& PetStudioSession::usageTopics() {
    // Built once and shared by reference. petTeachesUsage hands the list to the store as the
    // subjects of the pet's second message.
    static const QStringList topics{
        QStringLiteral(
            "它可以有自己的声音：在面板的语音里试听，或者点「录我的声音」念十秒，把你的声音克隆成它的"),
        QStringLiteral("主人想被怎么称呼，直接在聊天里说一句就立刻生效"),
        QStringLiteral("想让它性格变一点（比如更毒舌或更安静），随时说，它会记住"),
        QStringLiteral("右键桌面上的它可以切换行为模式：自然陪伴 / 活泼玩耍 / 安静休息"),
    };
    return topics;
}

PetStudioSession::PetStudioSession(QObject* parent) : QObject(parent) {}

PetStudioSession::~PetStudioSession() = default;

// This setter and those down to setPickedStyle pass their field and its signal to assignAndNotify;
// change these fields through them so that the views hear of it. The epochs, guideTurnFailed_,
// imageDataURL_ and styleHintUsed_ are written directly, without a signal.
void PetStudioSession::setMode(PetStudioMode v) {
    assignAndNotify(this, mode_, v, &PetStudioSession::modeChanged);
}

void PetStudioSession::setPhase(PetStudioPhase v) {
    assignAndNotify(this, phase_, v, &PetStudioSession::phaseChanged);
}

void PetStudioSession::setMessages(const QList<PetStudioMessage>& v) {
    assignAndNotify(this, messages_, v, &PetStudioSession::messagesChanged);
}

void PetStudioSession::setDraft(const PetStudioDraft& v) {
    assignAndNotify(this, draft_, v, &PetStudioSession::draftChanged);
}

void PetStudioSession::setSourceImagePath(const std::optional<QString>& v) {
    assignAndNotify(this, sourceImagePath_, v, &PetStudioSession::sourceImagePathChanged);
}

void PetStudioSession::setPreviewImage(const QImage& v) {
    assignAndNotify(this, previewImage_, v, &PetStudioSession::previewImageChanged);
}

void PetStudioSession::setInput(const QString& v) {
    assignAndNotify(this, input_, v, &PetStudioSession::inputChanged);
}

void PetStudioSession::setBusy(bool v) {
    assignAndNotify(this, busy_, v, &PetStudioSession::busyChanged);
}

void PetStudioSession::setErrorText(const std::optional<QString>& v) {
    assignAndNotify(this, errorText_, v, &PetStudioSession::errorTextChanged);
}

void PetStudioSession::setNoticeText(const std::optional<QString>& v) {
    assignAndNotify(this, noticeText_, v, &PetStudioSession::noticeTextChanged);
}

void PetStudioSession::setEditPersonaId(const std::optional<QString>& v) {
    assignAndNotify(this, editPersonaId_, v, &PetStudioSession::editPersonaIdChanged);
}

void PetStudioSession::setStyleOptions(const QList<PetStyleOption>& v) {
    assignAndNotify(this, styleOptions_, v, &PetStudioSession::styleOptionsChanged);
}

void PetStudioSession::setStyleSubject(const QString& v) {
    assignAndNotify(this, styleSubject_, v, &PetStudioSession::styleSubjectChanged);
}

void PetStudioSession::setStylesLoading(bool v) {
    assignAndNotify(this, stylesLoading_, v, &PetStudioSession::stylesLoadingChanged);
}

void PetStudioSession::setStyleError(const std::optional<QString>& v) {
    assignAndNotify(this, styleError_, v, &PetStudioSession::styleErrorChanged);
}

void PetStudioSession::setPickedStyle(const std::optional<QString>& v) {
    assignAndNotify(this, pickedStyle_, v, &PetStudioSession::pickedStyleChanged);
}

AuthSession* PetStudioSession::authSession() const {
    return auth_;
}

void PetStudioSession::setAuthSession(AuthSession* auth) {
    auth_ = auth;
}

// Shared ownership lets makeAvatarAndStart hold its own reference on the worker thread, even if
// the session is deleted or given another lift meanwhile. With a null lift the worker makes one
// itself.
void PetStudioSession::setSubjectLift(std::shared_ptr<const SubjectLift> lift) {
    lift_ = std::move(lift);
}

PetStore* PetStudioSession::store() const {
    return store_;
}

void PetStudioSession::setStore(PetStore* store) {
    store_ = store;
}

void PetStudioSession::resetCreate() {
    // Both counters move before anything is cleared, so a guide turn, photo, avatar or style
    // request still under way finds its epoch outdated and leaves the new conversation alone.
    ++epoch_;
    ++styleEpoch_;
    setMode(PetStudioMode::create);
    setPhase(PetStudioPhase::needImage);
    setMessages({});
    guideTurnFailed_ = false;
    setDraft({});
    setSourceImagePath(std::nullopt);
    setPreviewImage({});
    imageDataURL_.reset();
    setInput({});
    setBusy(false);
    setErrorText(std::nullopt);
    setEditPersonaId(std::nullopt);
    clearStyleState();
    setPickedStyle(std::nullopt);
    // Last, because the coroutine starts running at the call and records the mode and epoch it
    // finds; its answer is accepted only while the chat is still empty.
    fetchOpeningLine(QStringLiteral("studio_welcome"), {}, {});
}

void PetStudioSession::resetEdit(const QString& personaId, const QString& name, const QString& character,
                                 const PetProfile& profile) {
    ++epoch_;
    ++styleEpoch_;
    setMode(PetStudioMode::edit);
    setPhase(PetStudioPhase::chatting);
    setEditPersonaId(personaId);
    setMessages({});
    // The draft begins as the pet's present settings, not blank, so guide answers are laid over
    // them and applyEdit finds no profile change in the fields the user never touched.
    PetStudioDraft draft;
    draft.name = name;
    draft.character = character;
    draft.tone = profile.tone;
    draft.userTitle = profile.userTitle;
    draft.selfName = profile.selfName;
    draft.relationship = profile.relationship;
    draft.proactivity = profile.proactivity;
    guideTurnFailed_ = false;
    setDraft(draft);
    setSourceImagePath(std::nullopt);
    setPreviewImage({});
    imageDataURL_.reset();
    setInput({});
    setBusy(false);
    setErrorText(std::nullopt);
    clearStyleState();
    setPickedStyle(std::nullopt);
    fetchOpeningLine(QStringLiteral("studio_welcome_edit"), name, character);
}

void PetStudioSession::attachImage(const QString& path) {
    if (mode_ != PetStudioMode::create || busy_) {
        return;
    }
    // The photo is decoded away from the main thread, and only a photo that could be read becomes the
    // conversation's: until then the chat, the phase and the earlier photo stay, and no turn may start.
    setErrorText(std::nullopt);
    // Raised before decoding starts and kept up until the guide turn that follows has ended, so
    // sendUser and a second attachImage are refused throughout. The epoch is passed along so that
    // a reset during decoding discards the photo.
    setBusy(true);
    loadPhoto(path, epoch_);
}

QCoro::Task<> PetStudioSession::loadPhoto(QString path, quint64 epoch) {
    const QPointer<PetStudioSession> self(this);
    struct Loaded {
        QImage preview;
        std::optional<QString> dataURL;
    };
    QFuture<Loaded> loading = QtConcurrent::run([path] {
        Loaded loaded;
        if (std::optional<ImageFile::Picture> picture = ImageFile::read(path)) {
            // Encoded before the next line moves the image out of the picture.
            loaded.dataURL = PetImageMaker::editReadyDataURL(*picture);
            loaded.preview = std::move(picture->image);
        }
        return loaded;
    });
    Loaded loaded = co_await loading;
    // self is tested first, since epoch_ is a member of an object that may be gone. A stale load
    // leaves busy as it is: the reset has already cleared it, and a turn of the new conversation
    // may have raised it again.
    if (!self || epoch_ != epoch) {
        co_return;
    }
    if (loaded.preview.isNull() || !loaded.dataURL) {
        // The guide and the style service would get no picture: nothing of it is taken.
        setErrorText(kUnreadablePhoto);
        setBusy(false);
        co_return;
    }
    // A style request for the previous photo may still be running. Moving the counter makes
    // loadStyles drop that answer and ask again with the new photo.
    ++styleEpoch_;
    setSourceImagePath(path);
    setPreviewImage(loaded.preview);
    imageDataURL_ = loaded.dataURL;
    setPhase(PetStudioPhase::chatting);
    clearStyleState();
    // The marker stands for the photo in the chat. hasExplicitUserInput skips it, so an upload
    // alone does not count as the user having said something.
    appendMessage(PetStudioMessage::Role::user, kUploadMarker);
    requestGuide(kPhotoGuideText, true);
    loadStyles();
}

// Blank input and input during a running turn are ignored without clearing the field, so nothing
// typed is lost. In create mode a missing photo sets an error and also keeps the text.
void PetStudioSession::sendUser() {
    const QString text = input_.trimmed();
    if (text.isEmpty() || busy_) {
        return;
    }
    if (mode_ == PetStudioMode::create && !sourceImagePath_) {
        setErrorText(QStringLiteral("请先上传参考图。"));
        return;
    }
    setInput({});
    // Another message reopens a settled draft: the guide has to report ready again before the
    // phase returns there.
    if (phase_ == PetStudioPhase::ready) {
        setPhase(PetStudioPhase::chatting);
    }
    // The message goes in before the request, because requestGuide sends messages_ as the
    // conversation.
    appendMessage(PetStudioMessage::Role::user, text);
    requestGuide(text, false);
}

// Create mode needs a photo, and both modes need something the user said or picked. In edit mode
// the draft is filled from the start, so it is the user's input that tells an edit from an
// untouched pet; a failed last turn also blocks there, as it does in applyEdit.
bool PetStudioSession::canGenerateNow() const {
    if (mode_ == PetStudioMode::create && !sourceImagePath_) {
        return false;
    }
    if (!hasExplicitUserInput(messages_, pickedStyle_)) {
        return false;
    }
    if (mode_ == PetStudioMode::edit && guideTurnFailed_) {
        return false;
    }
    return !draft_.name.isEmpty() || !draft_.soul().isEmpty() || !draft_.style.isEmpty();
}

bool PetStudioSession::hasExplicitUserInput(const QList<PetStudioMessage>& messages,
                                            const std::optional<QString>& pickedStyle) {
    if (pickedStyle) {
        return true;
    }
    return std::any_of(messages.begin(), messages.end(), [](const PetStudioMessage& m) {
        return m.role == PetStudioMessage::Role::user && m.text != kUploadMarker;
    });
}

// Asks the store for the assistant's first line. A failed request is silent, and a user who wrote
// before the answer came gets no greeting, since it would land in the middle of the chat.
QCoro::Task<> PetStudioSession::fetchOpeningLine(QString kind, QString name, QString character) {
    const QPointer<PetStudioSession> self(this);
    const PetStudioMode remembered = mode_;
    // Mode and an empty chat alone would let an earlier visit's line into a new visit of the same mode.
    const quint64 epoch = epoch_;
    if (!store_) {
        co_return;
    }
    QCoro::Task<Result<QString>> asking = store_->petLine(kind, name, character, {});
    const Result<QString> line = co_await std::move(asking);
    if (!self || !line) {
        co_return;
    }
    if (epoch_ == epoch && mode_ == remembered && messages_.isEmpty()) {
        appendMessage(PetStudioMessage::Role::assistant, *line);
    }
}

// A service on a loopback host needs no sign-in. Any other host needs a logged-in session, plus
// product access known either to that session or to the store's account.
bool PetStudioSession::guideAllowed(const PetStore& store) const {
    if (HttpClient::isLoopbackHost(QUrl(OrvikAPIConfig::resolveBase()).host())) {
        return true;
    }
    return auth_ && auth_->isLoggedIn() &&
           (auth_->hasProductAccess() || store.account().productAccessGranted());
}

// Runs one guide turn. The conversation sent is messages_ in full, so callers append their message
// first; userText serves only to detect that the user has confirmed. Each way out except a stale
// one lowers busy, and a failure also sets guideTurnFailed_, which keeps applyEdit from saving
// until a later turn succeeds.
QCoro::Task<> PetStudioSession::requestGuide(QString userText, bool isImageOpen) {
    const QPointer<PetStudioSession> self(this);
    const quint64 epoch = epoch_;
    // A turn of an earlier conversation (a reset came meanwhile) leaves the new one alone.
    const auto stale = [&self, epoch] { return !self || self->epoch_ != epoch; };
    // Uses this directly, so after the wait it may be called only once stale() has said no.
    const auto fail = [this](const QString& text) {
        guideTurnFailed_ = true;
        setErrorText(text);
        setBusy(false);
    };

    setBusy(true);
    setErrorText(std::nullopt);
    const bool forceClose = PetStudioGuide::userConfirmsDone(userText);
    if (!store_) {
        fail(kUnbound);
        co_return;
    }
    if (!guideAllowed(*store_)) {
        fail(QStringLiteral("请先登录并完成功能开通。"));
        co_return;
    }
    QJsonArray list;
    for (const PetStudioMessage& message : messages_) {
        list.append(QJsonObject{{"role", rawValue(message.role)}, {"content", message.text}});
    }

    // The photo travels with the opening turn alone; later turns send text without it.
    const std::optional<QString> image = isImageOpen ? imageDataURL_ : std::nullopt;
    QCoro::Task<RenewedResult<QString>> asking = store_->guideTurn(rawValue(mode_), list, image, forceClose);
    const RenewedResult<QString> turn = co_await std::move(asking);
    if (stale()) {
        co_return;
    }
    if (turn.result) {
        // Cleared before the answer is applied, and busy is lowered only afterwards, so no new
        // turn can start on a half-merged draft.
        guideTurnFailed_ = false;
        applyAssistantRaw(*turn.result);
        setBusy(false);
        co_return;
    }
    const Error error = turn.result.error();
    // The renewal is looked at before the error itself: a failed refresh asks for a new login,
    // while a retried one asks the user to send again. Only without a renewal is the error
    // described and logged.
    switch (turn.renewal) {
        case Renewal::refreshFailed:
            fail(QStringLiteral("登录已过期，请在设置 → 账号重新登录后继续。"));
            co_return;
        case Renewal::retried:
            fail(QStringLiteral("登录状态刚过期，已尝试恢复。请再发一次。"));
            co_return;
        case Renewal::none:
            break;
    }
    // A cancelled request gets the unbound text and no log line.
    if (error.is(ErrorSource::cancelled)) {
        fail(kUnbound);
        co_return;
    }
    // The description only: the request carried the chat and the photo.
    Diagnostics::line("PetStudio", QStringLiteral("guide fail: ") + describe(error));
    fail(QStringLiteral("向导暂时不可用：") + describe(error) + QStringLiteral("（后台已记录，可稍后重试）"));
}

// The visible text is shown first, then the draft is merged, and only then is ready considered, so
// the checks below see this turn's settings. A ready answer with neither a draft now nor earlier
// settings is turned down with an error, and the phase stays as it was.
void PetStudioSession::applyAssistantRaw(const QString& raw) {
    const PetStudioGuide::Payload payload = PetStudioGuide::parseAssistantPayload(raw);
    if (!payload.visible.isEmpty()) {
        appendMessage(PetStudioMessage::Role::assistant, payload.visible);
    }
    if (payload.draft) {
        mergeDraft(*payload.draft);
    }
    if (!payload.ready) {
        return;
    }
    if (!payload.draft && draft_.soul().isEmpty() && draft_.style.isEmpty() && draft_.extra.isEmpty()) {
        setErrorText(QStringLiteral("向导说可以开始了但没给出设定——请再确认一句。（不兜底，不猜。）"));
        return;
    }
    setPhase(PetStudioPhase::ready);
    appendMessage(PetStudioMessage::Role::assistant,
                  mode_ == PetStudioMode::edit
                      ? QStringLiteral("可以应用了。确认后点下方「应用设定」。")
                      : QStringLiteral("可以开始生成了。确认无误后点下方「开始生成」。"));
}

// Lays the guide's draft over the current one. An empty incoming field means no change, never
// erase: with tone "gentle" stored, an answer that carries only a style leaves the tone "gentle".
void PetStudioSession::mergeDraft(const PetStudioDraft& incoming) {
    PetStudioDraft merged = draft_;
    const auto take = [](QString& field, const QString& value) {
        if (!value.isEmpty()) {
            field = value;
        }
    };
    take(merged.name, incoming.name);
    if (!incoming.style.isEmpty()) {
        // The style is the exception to plain overwriting, because a picked style's full prompt
        // should survive the guide repeating it in shorter words.
        merged.style = resolveStyle(merged.style, incoming.style, pickedStyle_.has_value());
    }
    take(merged.personality, incoming.personality);
    take(merged.extra, incoming.extra);
    take(merged.character, incoming.character);
    take(merged.tone, incoming.tone);
    take(merged.userTitle, incoming.userTitle);
    take(merged.selfName, incoming.selfName);
    take(merged.relationship, incoming.relationship);
    take(merged.proactivity, incoming.proactivity);
    take(merged.outfit, incoming.outfit);
    take(merged.actionWishes, incoming.actionWishes);
    setDraft(merged);
    // After the whole draft is in: the request's hint reads the style and the extra notes.
    if (!pickedStyle_ && shouldAutoRefreshStyles(draft_.style)) {
        loadStyles();
    }
}

QCoro::Task<> PetStudioSession::loadStyles() {
    // stylesLoading_ admits one request at a time. Without photo data, as in edit mode, there is
    // nothing to ask about.
    if (!imageDataURL_ || stylesLoading_) {
        co_return;
    }
    const QString hint = styleHint(draft_);
    // The same hint is not asked twice while its options are on show. An empty list always lets
    // the request through, which is what makes retryStyles work after a first failure.
    if (!styleOptions_.isEmpty() && hint == styleHintUsed_) {
        co_return;
    }
    // The relay client is the store's; without a store there is nobody to ask.
    if (!store_) {
        co_return;
    }
    setStylesLoading(true);
    setStyleError(std::nullopt);

    const QPointer<PetStudioSession> self(this);
    // The epoch, photo and hint are fixed before the wait, so the answer can be matched to the
    // question it belongs to even if the draft or photo changes meanwhile.
    const quint64 styleEpoch = styleEpoch_;
    const QString photo = *imageDataURL_;
    QCoro::Task<Result<RelayStyles>> asking = store_->styleSuggestions(photo, hint);
    const Result<RelayStyles> answer = co_await std::move(asking);
    if (!self) {
        co_return;
    }
    if (!store_) {
        setStylesLoading(false);
        co_return;
    }
    if (styleEpoch_ != styleEpoch) {
        // Suggestions for an earlier photo: dropped, and the current photo, which could not ask while this
        // request ran, asks now.
        setStylesLoading(false);
        if (styleOptions_.isEmpty()) {
            loadStyles();
        }
        co_return;
    }
    if (answer) {
        // Remembered only on success, so a hint whose request failed can be asked again. The pick
        // is cleared because it refers to the replaced list; the draft keeps the style text it
        // brought.
        styleHintUsed_ = hint;
        setStyleSubject(answer->subject);
        setStyleOptions(answer->options);
        setPickedStyle(std::nullopt);
    } else {
        setStyleError(describe(answer.error()));
    }
    setStylesLoading(false);
}

void PetStudioSession::retryStyles() {
    setStyleError(std::nullopt);
    loadStyles();
}

// Builds a short sentence and a longer one that carries the option's prompt. A mattingScore under
// 4 adds the user's acceptance of untidy edges to both: 3 adds it, 4 does not.
PetStudioSession::StylePickTexts PetStudioSession::pickTexts(const PetStyleOption& option) {
    const QString caution =
        option.mattingScore < 4 ? QStringLiteral("（我知道这个风格边缘可能留脏，我接受）") : QString();
    return {QStringLiteral("画风就用「") + option.name + QStringLiteral("」") + caution,
            QStringLiteral("我选了画风：") + option.name + QStringLiteral(" —— ") + option.prompt +
                QStringLiteral("。") + caution};
}

// The pick and its full prompt are in place before the guide is asked, so that when the answer is
// merged, resolveStyle can weigh the guide's wording against that prompt.
void PetStudioSession::pickStyle(const PetStyleOption& option) {
    setPickedStyle(option.id());
    PetStudioDraft picked = draft_;
    picked.style = option.prompt;
    setDraft(picked);
    const StylePickTexts texts = pickTexts(option);
    setInput({});
    appendMessage(PetStudioMessage::Role::user, texts.message);
    requestGuide(texts.guideText, false);
}

// When set, the starter replaces the store's own generateAnimatedPersona call and receives the
// finished request, avatar path included.
void PetStudioSession::setJobStarter(JobStarter starter) {
    jobStarter_ = std::move(starter);
}

// Edit mode saves and finishes within the call. Create mode needs a photo and at least a soul, a
// style or extra notes; without those settings the user is sent back to the chat.
void PetStudioSession::confirmAndRun() {
    const QPointer<PetStore> store = store_;
    if (!store) {
        return;
    }
    setErrorText(std::nullopt);
    setNoticeText(std::nullopt);
    if (mode_ == PetStudioMode::edit) {
        applyEdit(*store);
        return;
    }
    if (!sourceImagePath_) {
        setErrorText(QStringLiteral("缺少参考图。"));
        return;
    }
    if (draft_.soul().isEmpty() && draft_.style.isEmpty() && draft_.extra.isEmpty()) {
        setErrorText(QStringLiteral("还没有确认的设定——先跟向导聊出「当前完整设定」，说『通过』后再生成。"));
        setPhase(PetStudioPhase::chatting);
        return;
    }
    // Set before the job starts, because handleGenOutcome ignores outcomes that arrive in any
    // other phase.
    setPhase(PetStudioPhase::generating);
    JobRequest request;
    request.name = draft_.name;
    request.style = draft_.style;
    // Falls back to the character text when the guide gave no separate personality.
    request.personality = draft_.personality.isEmpty() ? draft_.character : draft_.personality;
    request.extra = draft_.extra;
    request.sourceImage = *sourceImagePath_;
    request.outfit = draft_.outfit;
    request.actionWishes = draft_.actionWishes;
    makeAvatarAndStart(std::move(request), epoch_);
}

QCoro::Task<> PetStudioSession::makeAvatarAndStart(JobRequest request, quint64 epoch) {
    const QPointer<PetStudioSession> self(this);
    // The worker gets copies of the lift pointer and the path and never touches the session, which
    // may be deleted while it runs.
    const std::shared_ptr<const SubjectLift> given = lift_;
    const QString photo = request.sourceImage;
    // The subject lift and the rendering are pixel work: off the main thread.
    QFuture<std::optional<QString>> making = QtConcurrent::run([given, photo]() -> std::optional<QString> {
        const std::shared_ptr<const SubjectLift> lift =
            given ? given : std::shared_ptr<const SubjectLift>(PetImageMaker::makeSubjectLift());
        const std::optional<QByteArray> png = PetImageMaker::makeAvatar(*lift, photo);
        if (!png) {
            return std::nullopt;
        }
        const Result<QString> saved =
            Personas::savePendingImage(*png, QStringLiteral("png"), QStringLiteral("avatar"));
        return saved ? std::optional<QString>(*saved) : std::nullopt;
    });
    // An avatar that could not be made or saved leaves the path empty, and the job starts without
    // one.
    request.avatarPath = co_await making;
    // A reset while the avatar was made ends this conversation: its job is not started.
    if (!self || epoch_ != epoch || !store_) {
        // The avatar was saved as a pending file for a job that will not start, so it is cleaned
        // up here; no one else has its path.
        if (request.avatarPath) {
            Personas::cleanupPending(*request.avatarPath);
        }
        co_return;
    }
    if (jobStarter_) {
        jobStarter_(*store_, request);
    } else {
        store_->generateAnimatedPersona(request.name, request.style, request.personality, request.extra,
                                        request.sourceImage, request.avatarPath, request.outfit,
                                        request.actionWishes);
    }
}

// Only a create conversation in the generating phase reacts. Success moves the phase on, so the
// same outcome delivered twice starts the activation once.
void PetStudioSession::handleGenOutcome(const std::optional<GenOutcome>& outcome) {
    if (mode_ != PetStudioMode::create || phase_ != PetStudioPhase::generating || !outcome) {
        return;
    }
    switch (outcome->kind) {
        case GenOutcome::Kind::succeeded:
            setPhase(PetStudioPhase::done);
            setErrorText(std::nullopt);
            beginActivation();
            break;
        case GenOutcome::Kind::imageRejected:
            // The draft and photo are kept, so the user can ask for a change in the chat and
            // generate again.
            setPhase(PetStudioPhase::chatting);
            setErrorText(std::nullopt);
            setNoticeText(
                QStringLiteral("那张形象已丢弃。直接说想怎么改（比如「西装换成灰色、头再大一点」），"
                               "改好再点「开始生成」。"));
            break;
        case GenOutcome::Kind::abandoned:
            break;
        case GenOutcome::Kind::failed:
            // A failure that still left a usable pet counts as done, but its message is shown all
            // the same.
            setPhase(outcome->petUsable ? PetStudioPhase::done : PetStudioPhase::failed);
            setErrorText(outcome->message);
            break;
    }
}

// Gathers the current values into a plain state and leaves the wording to the static overload,
// which needs neither a session nor a store.
QString PetStudioSession::diagnosticsText(const PetStore& store) const {
    DiagnosticsState state;
    state.phase = phase_;
    state.mode = mode_;
    state.editPersonaId = editPersonaId_;
    state.errorText = errorText_;
    state.selectedPersonaId = store.companion().persona().id;
    state.genError = store.creation().genError();
    return diagnosticsText(state);
}

// Works on a copy and sets the whole list, so that the change passes through setMessages and its
// signal.
void PetStudioSession::appendMessage(PetStudioMessage::Role role, const QString& text) {
    QList<PetStudioMessage> next = messages_;
    next.append(PetStudioMessage::make(role, text));
    setMessages(next);
}

// Clears what belongs to one photo's suggestions. stylesLoading_ is left alone, since a request
// may still be running and lowers it when it ends.
void PetStudioSession::clearStyleState() {
    setStyleOptions({});
    setStyleSubject({});
    styleHintUsed_.clear();
    setStyleError(std::nullopt);
}

void PetStudioSession::applyEdit(PetStore& store) {
    // The guide never took in what the user last said: saving would report success for an edit that did not
    // happen.
    if (guideTurnFailed_) {
        setErrorText(QStringLiteral("还没有要应用的改动——先跟向导说说想改什么。"));
        return;
    }
    // Without a recorded persona id the edit goes to the pet currently selected.
    const QString id = editPersonaId_.value_or(store.companion().persona().id);
    if (!draft_.name.isEmpty()) {
        store.renameCustomPersona(id, draft_.name);
    }
    const QString soul = draft_.soul();
    if (!soul.isEmpty()) {
        store.updateCustomCharacter(id, soul);
    }
    // The stored profile is the base and only filled draft fields replace its values, so whatever
    // the draft does not carry is kept.
    PetProfile profile = PetProfileStore::load(id);
    const PetProfile loaded = profile;
    const auto take = [](QString& field, const QString& value) {
        if (!value.isEmpty()) {
            field = value;
        }
    };
    take(profile.tone, draft_.tone);
    take(profile.userTitle, draft_.userTitle);
    take(profile.selfName, draft_.selfName);
    take(profile.relationship, draft_.relationship);
    take(profile.proactivity, draft_.proactivity);
    // The contains test keeps a second apply of the same draft from adding the note twice.
    if (!draft_.extra.isEmpty() && !profile.extraNotes.contains(draft_.extra)) {
        profile.extraNotes.append(draft_.extra);
    }
    if (profile == loaded) {
        // Nothing of the profile changed: a pet without a profile file does not get one of blanks.
    } else if (store.companion().persona().id == id) {
        store.saveProfileEdits(profile);
    } else {
        // Not reported: the done message stands either way, and the old file is kept when the write fails.
        (void)PetProfileStore::save(profile, id);
    }
    setPhase(PetStudioPhase::done);
    appendMessage(PetStudioMessage::Role::assistant,
                  QStringLiteral("已更新设定。关闭窗口即可，对话里马上生效。"));
}

// The coroutine is started and not waited for, so the outcome handler returns while the pet's
// first words are still being fetched.
void PetStudioSession::beginActivation() {
    petFirstWords();
}

// Asks for the birth line, shows it in the chat and as the pet's reply, then goes on to the usage
// tips. If the birth line fails, the tips are skipped too. A draft without a soul uses a general
// description of a newly made desktop pet.
QCoro::Task<> PetStudioSession::petFirstWords() {
    const QPointer<PetStudioSession> self(this);
    const quint64 epoch = epoch_;
    const QString soul = draft_.soul();
    const QString character = soul.isEmpty() ? QStringLiteral("一只刚被主人亲手创造出来的桌面宠物") : soul;
    if (!store_) {
        co_return;
    }
    QCoro::Task<Result<QString>> asking =
        store_->petLine(QStringLiteral("birth"), draft_.name, character, {});
    const Result<QString> line = co_await std::move(asking);
    // A new conversation began meanwhile: the line belongs to the old one.
    if (!self || epoch_ != epoch || !line) {
        co_return;
    }
    appendMessage(PetStudioMessage::Role::assistant, QStringLiteral("🐣 ") + *line);
    // Tested again because the store may have been unset during the wait; the chat line does not
    // depend on it.
    if (store_) {
        store_->showReply(*line);
        store_->scheduleBubbleClear();
    }
    co_await petTeachesUsage(character);
}

QCoro::Task<> PetStudioSession::petTeachesUsage(QString soul) {
    const QPointer<PetStudioSession> self(this);
    // Taken afresh here, and still the conversation of the birth line, as nothing was awaited
    // since that was checked.
    const quint64 epoch = epoch_;
    if (!store_) {
        co_return;
    }
    QCoro::Task<Result<QString>> asking =
        store_->petLine(QStringLiteral("usage"), draft_.name, soul, usageTopics());
    const Result<QString> line = co_await std::move(asking);
    if (!self || epoch_ != epoch || !line) {
        co_return;
    }
    appendMessage(PetStudioMessage::Role::assistant, *line);
}

// Chooses between the picked prompt and the guide's wording by the share of the wording's distinct
// characters found in the prompt. Picked "soft watercolor" and brief "watercolor" share all 8
// distinct characters, ratio 1.0, so the longer prompt stays. Picked 水彩风 and brief 水墨风 share 2 of
// 3, about 0.67, so the brief wins as a real change.
QString PetStudioSession::resolveStyle(const QString& picked, const QString& brief, bool hasPick) {
    const QString p = picked.trimmed();
    const QString b = brief.trimmed();
    // Without a pick the guide's wording wins outright, and a blank one falls back to the existing
    // style.
    if (!hasPick || p.isEmpty() || b.isEmpty()) {
        return b.isEmpty() ? p : b;
    }
    const QSet<QString> briefChars = characterSet(b);
    const QSet<QString> pickedChars = characterSet(p);
    const auto shared = std::count_if(briefChars.begin(), briefChars.end(),
                                      [&](const QString& c) { return pickedChars.contains(c); });
    // The brief is not empty at this point, so the divisor is at least 1.
    const double ratio = double(shared) / double(briefChars.size());
    return ratio >= 0.8 ? p : b;
}

// A style that asks to stay true to the photo or to keep it as it is needs no new suggestions, and
// neither does a blank one.
bool PetStudioSession::shouldAutoRefreshStyles(const QString& style) {
    const QString s = style.trimmed();
    return !s.isEmpty() && !s.contains(QStringLiteral("忠实参考图")) &&
           !s.contains(QStringLiteral("保持原样"));
}

QString PetStudioSession::diagnosticsText(const DiagnosticsState& state) {
    // The edited pet comes first and the selected one stands in when no edit is under way. The
    // report reads ids, phase, mode, finished actions, checkpoint stage and error texts, but not
    // the chat or the draft.
    const QString petId = state.editPersonaId.value_or(state.selectedPersonaId);
    const QStringList sets = FrameSetInventory::completedFrameSetsOnDisk(petId);
    QStringList lines{
        QStringLiteral("OrvikPal 诊断信息"),
        QStringLiteral("版本: ") + BuildInfo::version() + QStringLiteral(" (build ") + BuildInfo::build() +
            QStringLiteral(")  ") + QSysInfo::prettyProductName(),
        QStringLiteral("阶段: ") + rawValue(state.phase) + QStringLiteral("  模式: ") + rawValue(state.mode),
        QStringLiteral("宠物: ") + petId,
        QStringLiteral("已完成动作: ") +
            (sets.isEmpty() ? QStringLiteral("无") : sets.join(QStringLiteral(", "))),
    };
    if (const auto checkpoint = JobRecords::loadCheckpoint(petId)) {
        lines << QStringLiteral("检查点: stage=") + checkpoint->stage;
    }
    if (state.errorText && !state.errorText->isEmpty()) {
        lines << QStringLiteral("会话错误: ") + *state.errorText;
    }
    if (state.genError && !state.genError->isEmpty()) {
        lines << QStringLiteral("生成错误: ") + *state.genError;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace orvik
