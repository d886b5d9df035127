/*
 * Turns a failure's kind, payload and missing list into text for the user, fixed for the kinds
 * that carry no payload, and wraps that text with the value itself as the program's general error.
 */
#include "generation/GenError.h"

#include "core/Graphemes.h"
#include "generation/PetCreation.h"

namespace orvik::PetGenerator {

namespace {

// Run notes shown under a partial result are cut to this many characters.
constexpr qsizetype partialNotesLimit = 200;

}  // namespace

QString GenError::errorDescription() const {
    switch (kind) {
        case Kind::submitFailed:
            return QStringLiteral("生成请求失败：") + PetCreation::humanizeDashScopeFailure(payload);
        case Kind::idleMissing:
            return QStringLiteral("待机动画生成失败（满血至少需要 idle）。") + payload;
        case Kind::partialAnimations: {
            QString text = QStringLiteral("部分动作已生成，还缺：") + missing.join(QStringLiteral("、")) +
                           QStringLiteral("。可在「管理我的宠物」里点补全动画。");
            // Empty notes add nothing, so the text doesn't end in a bare line break.
            if (!payload.isEmpty()) {
                text += u'\n' + Graphemes::left(payload, partialNotesLimit);
            }
            return text;
        }
        case Kind::noKey:
            return QStringLiteral("暂时无法生成。请确认已登录并开通造宠功能，或稍后再试。");
        case Kind::noPack:
            return QStringLiteral("缺少 AI 角色包，无法决定这只宠物应该生成哪些动作");
        case Kind::neutralFailed:
            return QStringLiteral("无法从图片提取主体");
        case Kind::timeout:
            return QStringLiteral("生成超时（视频任务排队过久或网络中断）");
        case Kind::bakeEmpty:
            return QStringLiteral("抠帧失败（视频没生成有效帧）");
    }
    return {};
}

Error GenError::toError() const {
    // The code is the enumerator's position, so reordering Kind changes the codes; the detail
    // keeps payload and missing readable apart from the text.
    return Error(ErrorSource::generation, int(kind), errorDescription(), QVariant::fromValue(*this));
}

}  // namespace orvik::PetGenerator
