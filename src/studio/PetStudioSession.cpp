#include "studio/PetStudioSession.h"

#include <QSet>
#include <QStringList>
#include <QSysInfo>
#include <QTextBoundaryFinder>

#include "jobs/PetGenJobs.h"
#include "platform/BuildInfo.h"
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

PetStore* PetStudioSession::store() const {
    return store_;
}

void PetStudioSession::setStore(PetStore* store) {
    store_ = store;
}

void PetStudioSession::resetCreate() {
    mode_ = PetStudioMode::create;
    phase_ = PetStudioPhase::needImage;
    messages_.clear();
    draft_ = PetStudioDraft{};
    input_.clear();
    errorText_.reset();
    editPersonaId_.reset();
}

void PetStudioSession::resetEdit(const QString& personaId, const QString& name, const QString& character,
                                 const PetProfile& profile) {
    mode_ = PetStudioMode::edit;
    phase_ = PetStudioPhase::chatting;
    editPersonaId_ = personaId;
    messages_.clear();
    draft_ = PetStudioDraft{};
    draft_.name = name;
    draft_.character = character;
    draft_.tone = profile.tone;
    draft_.userTitle = profile.userTitle;
    draft_.selfName = profile.selfName;
    draft_.relationship = profile.relationship;
    draft_.proactivity = profile.proactivity;
    input_.clear();
    errorText_.reset();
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
