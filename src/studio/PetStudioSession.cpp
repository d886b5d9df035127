#include "studio/PetStudioSession.h"

#include <QSet>
#include <QStringList>
#include <QSysInfo>
#include <QTextBoundaryFinder>

#include "cloud/AuthSession.h"
#include "jobs/PetGenJobs.h"
#include "platform/BuildInfo.h"
#include "platform/SubjectLift.h"
#include "store/Observed.h"
#include "store/PetStore.h"

namespace orvik {

namespace {

// The distinct user-perceived characters (grapheme clusters) of the text.
QSet<QString> characterSet(const QString& text) {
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

void PetStudioSession::setSourceImageURL(const std::optional<QString>& v) {
    assignAndNotify(this, sourceImageURL_, v, &PetStudioSession::sourceImageURLChanged);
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
    ++epoch_;
    ++styleEpoch_;
    setMode(PetStudioMode::create);
    setPhase(PetStudioPhase::needImage);
    setMessages({});
    setDraft({});
    setSourceImageURL(std::nullopt);
    setPreviewImage({});
    imageDataURL_.reset();
    setInput({});
    setBusy(false);
    setErrorText(std::nullopt);
    setEditPersonaId(std::nullopt);
    clearStyleState();
    setPickedStyle(std::nullopt);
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
    PetStudioDraft draft;
    draft.name = name;
    draft.character = character;
    draft.tone = profile.tone;
    draft.userTitle = profile.userTitle;
    draft.selfName = profile.selfName;
    draft.relationship = profile.relationship;
    draft.proactivity = profile.proactivity;
    setDraft(draft);
    setSourceImageURL(std::nullopt);
    setPreviewImage({});
    imageDataURL_.reset();
    setInput({});
    setBusy(false);
    setErrorText(std::nullopt);
    clearStyleState();
    setPickedStyle(std::nullopt);
    fetchOpeningLine(QStringLiteral("studio_welcome_edit"), name, character);
}

void PetStudioSession::attachImage(const QString&) {}

void PetStudioSession::sendUser() {}

bool PetStudioSession::canGenerateNow() const {
    return false;
}

bool PetStudioSession::hasExplicitUserInput(const QList<PetStudioMessage>&, const std::optional<QString>&) {
    return false;
}

QCoro::Task<> PetStudioSession::fetchOpeningLine(QString, QString, QString) {
    co_return;
}

QCoro::Task<> PetStudioSession::requestGuide(QString, bool) {
    co_return;
}

void PetStudioSession::applyAssistantRaw(const QString&) {}

void PetStudioSession::mergeDraft(const PetStudioDraft&) {}

QCoro::Task<> PetStudioSession::loadStyles() {
    co_return;
}

void PetStudioSession::retryStyles() {}

void PetStudioSession::pickStyle(const PetStyleOption&) {}

void PetStudioSession::confirmAndRun() {}

void PetStudioSession::handleGenOutcome(const std::optional<GenOutcome>&) {}

QString PetStudioSession::diagnosticsText(const PetStore&) const {
    return {};
}

void PetStudioSession::appendMessage(PetStudioMessage::Role, const QString&) {}

void PetStudioSession::clearStyleState() {
    setStyleOptions({});
    setStyleSubject({});
    styleHintUsed_.clear();
    setStyleError(std::nullopt);
}

void PetStudioSession::applyEdit(PetStore&) {}

void PetStudioSession::beginActivation() {}

QCoro::Task<> PetStudioSession::petFirstWords() {
    co_return;
}

QCoro::Task<> PetStudioSession::petTeachesUsage(QString) {
    co_return;
}

QCoro::Task<> PetStudioSession::makeAvatarAndStart(quint64) {
    co_return;
}

QString PetStudioSession::resolveStyle(const QString& picked, const QString& brief, bool hasPick) {
    const QString p = picked.trimmed();
    const QString b = brief.trimmed();
    if (!hasPick || p.isEmpty() || b.isEmpty()) {
        return b.isEmpty() ? p : b;
    }
    const QSet<QString> briefChars = characterSet(b);
    const QSet<QString> pickedChars = characterSet(p);
    const auto shared = std::count_if(briefChars.begin(), briefChars.end(),
                                      [&](const QString& c) { return pickedChars.contains(c); });
    const double ratio = double(shared) / double(briefChars.size());
    return ratio >= 0.8 ? p : b;
}

bool PetStudioSession::shouldAutoRefreshStyles(const QString& style) {
    const QString s = style.trimmed();
    return !s.isEmpty() && !s.contains(QStringLiteral("忠实参考图")) &&
           !s.contains(QStringLiteral("保持原样"));
}

QString PetStudioSession::diagnosticsText(const DiagnosticsState& state) {
    const QString petId = state.editPersonaId.value_or(state.selectedPersonaId);
    const QStringList sets = PetGenJobs::completedFrameSetsOnDisk(petId);
    QStringList lines{
        QStringLiteral("OrvikPal 诊断信息"),
        QStringLiteral("版本: ") + BuildInfo::version() + QStringLiteral(" (build ") + BuildInfo::build() +
            QStringLiteral(")  ") + QSysInfo::prettyProductName(),
        QStringLiteral("阶段: ") + rawValue(state.phase) + QStringLiteral("  模式: ") + rawValue(state.mode),
        QStringLiteral("宠物: ") + petId,
        QStringLiteral("已完成动作: ") +
            (sets.isEmpty() ? QStringLiteral("无") : sets.join(QStringLiteral(", "))),
    };
    if (const auto checkpoint = PetGenJobs::loadCheckpoint(petId)) {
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
