/*
 * Runs the animation pipeline from an argument list already split at its colons, and turns the
 * outcome into log lines and one bool. Both modes end in the same helper, which hands the render
 * client to PetGenerator::generate; genFull first has a pack designed through the design client.
 * That pack must be saved before the animation starts, because generate finally checks the pet's
 * folder against the saved pack. Each mode owns its subject lift until the awaited run ends, since
 * the run only borrows it.
 */
#include "generation/PetGeneratorModes.h"

#include <QCoroFuture>

#include "companion/OrvikPersona.h"
#include "core/DashScopeSettings.h"
#include "generation/PetGenerator.h"
#include "generation/PetGeneratorRun.h"
#include "generation/PetImageMaker.h"
#include "generation/PetPackGeneratorDesign.h"
#include "pet/PetPackStore.h"
#include "platform/HttpClients.h"

namespace orvik::PetGeneratorModes {

namespace {

// Shared by every genFull run, so frame sets an earlier run completed on disk are skipped, not
// rendered again.
const QString kGenTestId = QStringLiteral("custom-gentest");

// Copies `log` into the receiver, which outlives this call, and drops the fraction.
PetGenerator::ProgressReceiver lines(const Log& log) {
    return [log](const QString& text, std::optional<double>) { log(text); };
}

// Needs at least two parts, as at(1) is unchecked. Character text "shy:likes tea" arrives as two
// parts and is joined back with its colon.
OrvikPersona genTestPersona(const QStringList& parts) {
    OrvikPersona persona;
    persona.id = kGenTestId;
    persona.name = parts.at(1);
    persona.tier = 2;
    persona.character = parts.mid(2).join(QLatin1Char(':'));
    return persona;
}

// A run with nothing to skip, no cloud functions and no outfit. Started outside the coroutines: GCC 12
// mishandles braced initialisers inside them.
QCoro::Task<Result<void>> animate(HttpClients& http, const QString& image, const QString& personaId,
                                  std::optional<PetPack> pack, const Log& log, const SubjectLift& lift) {
    // Without a cloud renderer, generate needs the user's key and runs two jobs at a time. A
    // missing pack is loaded by `personaId`.
    return PetGenerator::generate(http.render, image, personaId, std::move(pack), {}, {}, {}, {}, {}, {},
                                  lines(log), lift);
}

}  // namespace

QCoro::Task<bool> gen(HttpClients& http, QStringList parts, Log log) {
    const std::unique_ptr<SubjectLift> lift = PetImageMaker::makeSubjectLift();
    const Result<void> done =
        co_await animate(http, parts.value(0), parts.value(1), std::nullopt, log, *lift);
    if (!done) {
        log(QStringLiteral("error: ") + done.error().message);
    }
    co_return bool(done);
}

QCoro::Task<bool> genFull(HttpClients& http, QStringList parts, Log log) {
    // On the keychain's thread: a locked keyring may hold the look-up until its unlock prompt is answered.
    QFuture<std::optional<QString>> lookingUp = DashScopeSettings::dashscopeKeyInBackground();
    const std::optional<QString> key = co_await std::move(lookingUp);
    // Guards the at() calls below; an empty key still counts as present.
    if (parts.size() < 3 || !key) {
        log(QStringLiteral("参数不足或无 key"));
        co_return false;
    }
    const OrvikPersona persona = genTestPersona(parts);
    log(QStringLiteral("① AI 按图+人设设计角色包…"));
    const std::unique_ptr<SubjectLift> lift = PetImageMaker::makeSubjectLift();
    const QStringList answers(persona.character);
    const Result<PetPack> pack = co_await PetPackGenerator::design(
        http.design, persona, parts.at(0), QStringLiteral("用户自定义宠物"), answers, *key, *lift);
    if (!pack) {
        log(QStringLiteral("失败: ") + pack.error().message);
        co_return false;
    }
    // The renders that follow are paid for, and without the pack on disk they would run for nothing.
    if (const Result<void> saved = PetPackStore::save(*pack, kGenTestId); !saved) {
        log(QStringLiteral("失败: 角色包无法保存（磁盘可能已满），没有开始生成动画: ") +
            saved.error().message);
        co_return false;
    }
    log(QStringLiteral("② 角色包: ") + QString::number(pack->actions.size()) +
        QStringLiteral(" 个动作 → 逐动作生成动画…"));
    const Result<void> done = co_await animate(http, parts.at(0), kGenTestId, *pack, log, *lift);
    // A partly finished animation also lands here, its completed frame sets staying on disk.
    if (!done) {
        log(QStringLiteral("失败: ") + done.error().message);
        co_return false;
    }
    log(QStringLiteral("✅ 完成 → ~/.orvik/pets/custom-gentest/"));
    co_return true;
}

}  // namespace orvik::PetGeneratorModes
