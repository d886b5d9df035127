#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "core/CancelToken.h"
#include "core/Result.h"
#include "generation/PetGeneratorResolve.h"
#include "pet/PetPack.h"

namespace orvik {

class HttpClient;
class SubjectLift;

// One animation run: a pet's character image and role pack become its frame folders.
namespace PetGenerator {

// Accepted for the callers' sake; a run does not use them.
using CloudPose = std::function<QCoro::Task<Result<QUrl>>(QString, QString)>;
struct PoseFrame {
    QImage image;
    bool needsMatting = true;
};
using CloudPoseFrame = std::function<QCoro::Task<Result<PoseFrame>>(QString, QString, QString, QString)>;

// One whole run for the pet `personaId` from its character image `from`: the jobs of `pack` (or of the
// pet's saved pack), less `skipFrameSets` and the frame sets done on disk, rendered one or two at a time
// (one with `cloudI2v`), the idle action retried once, all accepted clips baked into the pet folder, a
// missing idle filled from another action, and the folder checked against the saved pack. Errors: only
// GenError (noKey, noPack, neutralFailed, submitFailed, idleMissing, partialAnimations); a key the service
// refuses ends the run after the renders under way, with submitFailed carrying that answer. Cancelling
// `cancel` ends the waits and transfers, so a cancelled run soon ends through its own steps. `cloudPose`,
// `cloudPoseFrame` and `outfit` are not used. Video tasks and clips go over `http` (the application's
// render client); it and `lift` must outlive the call.
QCoro::Task<Result<void>> generate(HttpClient& http, QString from, QString personaId,
                                   std::optional<PetPack> pack, QSet<QString> skipFrameSets,
                                   CloudI2v cloudI2v, CloudJudge cloudJudge, CloudPose cloudPose,
                                   CloudPoseFrame cloudPoseFrame, QString outfit, ProgressReceiver onProgress,
                                   const SubjectLift& lift, CancelToken cancel = CancelToken());

}  // namespace PetGenerator
}  // namespace orvik
