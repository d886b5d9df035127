/*
 * Turns a pet pack's actions into finished video prompts and gives the order in which the
 * resulting jobs run. actionStates works out the style hint and the user's notes once per pack,
 * then passes each usable action through enforceMotionBudget, which puts the lock texts in front,
 * adds the motion after and cuts the whole to promptLimit. Nothing is stored between calls, but
 * the backdrop phrase comes from BackdropPhrase::current() while a prompt is being built, so the
 * same pack can give other text later. runsBefore is independent of the prompts and looks at the
 * frame-set name alone.
 */
#include "generation/RenderList.h"

#include <QSet>
#include <algorithm>

#include "core/Graphemes.h"
#include "generation/BackdropPhrase.h"
#include "pet/PetPackStore.h"

namespace orvik::PetGenerator {

namespace {

// Matched exactly, case included, both for the prompt wording and for the job order: "Idle" counts
// as an ordinary frame set.
const QString idleFrameSet = QStringLiteral("idle");

// The pack's standing requests: the brief and the questions, each trimmed as a whole. Questions are not
// trimmed one by one, so an empty question leaves two separators in a row.
std::optional<QString> userNotesOf(const std::optional<PetPack::Generation>& generation) {
    if (!generation) {
        return std::nullopt;
    }
    const QString separator = QStringLiteral("；");
    QStringList parts;
    for (const QString& part : {generation->brief, generation->questions.join(separator)}) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) {
            parts << trimmed;
        }
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(separator);
}

QString identityLock(const std::optional<QString>& styleHint) {
    // A missing hint and a blank one are treated alike, so the prompt never carries an empty pair
    // of style quotes.
    const QString style = styleHint ? styleHint->trimmed() : QString();
    const QString styleClause =
        style.isEmpty() ? QString() : QStringLiteral("风格保持「") + style + QStringLiteral("」。");
    return QStringLiteral(
               "【身份锁·画风锁定·最高优先级】与首帧参考图必须是同一只角色：同一脸型发型、**同一眼镜等配饰**"
               "、"
               "同一服装款式与配色、同一比例与线条质感。") +
           styleClause +
           QStringLiteral(
               "只改变姿势与表情，禁止换脸、换衣、改画风、增删道具，禁止简化或省略任何一件衣物与配饰。");
}

QString anatomyLock() {
    return QStringLiteral(
        "【解剖锁】若主体是人或人形：手必须是人的手、五指清晰、与手腕连接自然，"
        "不许画成脚掌或肉团；四肢各只有一条，不许多出胳膊或腿，不许穿模断肢多头。");
}

QString backdropLock() {
    return QStringLiteral("【背景锁】") + BackdropPhrase::current() +
           QStringLiteral("。只保留主体本体，不要地面、不要投影、不要发光光晕、不要暗角渐变。");
}

// Empty with fewer than two usable phases: one pose is no motion to script.
QString motionScript(const QStringList& phases) {
    QStringList steps;
    for (const QString& phase : phases) {
        const QString trimmed = phase.trimmed();
        if (!trimmed.isEmpty()) {
            // Numbered by the steps kept so far, so blank phases leave no gap: "sit", " ", "jump"
            // becomes "1) sit 2) jump".
            steps << QString::number(steps.size() + 1) + QStringLiteral(") ") + trimmed;
        }
    }
    if (steps.size() < 2) {
        return {};
    }
    return QStringLiteral("【动作脚本】按顺序经过这几个姿态，每一步都要看得出差别：") + steps.join(u' ') +
           QStringLiteral(" 最后回到与首帧一致的姿势。每个姿态都要做到位，不要含糊过渡。");
}

QString userNotesClause(const std::optional<QString>& userNotes) {
    const QString notes = userNotes ? userNotes->trimmed() : QString();
    if (notes.isEmpty()) {
        return {};
    }
    return QStringLiteral("【用户要求必须维持】") + notes +
           QStringLiteral("。若要求忽略手中物体/道具，画面中禁止出现该物体。");
}

QString idleClause() {
    return QStringLiteral(
        "【待机必须有可见动画】5秒内至少完整眨眼2次，胸口/肩部呼吸起伏清晰可见（约5\u20138%幅度），"
        "头发或衣角极轻颤动；禁止完全静止、禁止定格照片感。禁止：挥手、伸手、抬臂、大幅度点头鞠躬、转体、走动"
        "、"
        "换姿势。无边框。回到首帧姿势无缝循环。");
}

QString cameraTail() {
    return QStringLiteral(" 镜头固定；无画面外框/描边细线；") + BackdropPhrase::current() +
           QStringLiteral("；主体完整在画内；动作结束必须回到与首帧一致的姿势与造型，方便衔接。");
}

}  // namespace

QString enforceMotionBudget(const QString& prompt, const QString& frameSet,
                            const std::optional<QString>& styleHint, const std::optional<QString>& userNotes,
                            const QStringList& phases) {
    QString p = prompt.trimmed();
    const bool idle = frameSet == idleFrameSet;
    // A prompt that already asks for a seamless return to the first frame keeps its own wording.
    if (!idle && !p.contains(QStringLiteral("无缝")) && !p.contains(QStringLiteral("首帧"))) {
        p += cameraTail();
    }
    // The order is a priority: the cut below takes from the end, so an overlong action prompt
    // costs the motion script or the idle clause before it costs the locks or the notes.
    QString result = identityLock(styleHint) + anatomyLock() + backdropLock() + userNotesClause(userNotes) +
                     p + u' ' + motionScript(phases);
    if (idle) {
        result += idleClause();
    }
    return Graphemes::left(result, promptLimit);
}

QList<GeneratedState> actionStates(const QString& personaId, const std::optional<PetPack>& pack) {
    const std::optional<PetPack> resolved = pack ? pack : PetPackStore::load(personaId);
    if (!resolved) {
        return {};
    }
    const std::optional<QString> styleHint =
        resolved->generation ? std::optional<QString>(resolved->generation->style) : std::nullopt;
    const std::optional<QString> userNotes = userNotesOf(resolved->generation);

    QList<GeneratedState> jobs;
    QSet<QString> seen;
    for (const PetPack::Action& action : resolved->actions) {
        if (action.frameSet.isEmpty() || seen.contains(action.frameSet)) {
            continue;
        }
        // Recorded before the prompt is checked: a "wave" without a prompt followed by a "wave"
        // with one gives no job. Moving this below the check would let the second one in.
        seen.insert(action.frameSet);
        const QString prompt = action.prompt ? action.prompt->trimmed() : QString();
        if (prompt.isEmpty()) {
            continue;
        }
        jobs.append({action.frameSet,
                     enforceMotionBudget(prompt, action.frameSet, styleHint, userNotes, action.phases),
                     action.phases, action.label.isEmpty() ? action.frameSet : action.label});
    }
    return jobs;
}

bool runsBefore(const GeneratedState& a, const GeneratedState& b) {
    // Two idle jobs compare false both ways, which makes them equivalent, as a sort requires.
    if (a.frameSet == idleFrameSet) {
        return b.frameSet != idleFrameSet;
    }
    if (b.frameSet == idleFrameSet) {
        return false;
    }
    // QString's own comparison goes by UTF-16 units, where U+1F600 (first unit D83D) would come
    // before U+FF01; whole code points put U+FF01 first.
    const QList<uint> ua = a.frameSet.toUcs4();
    const QList<uint> ub = b.frameSet.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

}  // namespace orvik::PetGenerator
