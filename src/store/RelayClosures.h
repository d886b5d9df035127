#pragma once

#include <QPointer>

#include "generation/PetGeneratorResolve.h"
#include "generation/PetGeneratorRun.h"

namespace orvik {

class CreationState;

// The cloud functions a generation job hands to the animation generator in cloud mode. Each call goes
// through the relay client of the creation state as it is at that moment (its address and tokens are what
// the store last synced into it), so the functions hold nothing of the job; once the state is gone a call
// fails as cancelled. Only the renderer and the judge are used by the generator.
struct RelayClosures {
    PetGenerator::CloudI2v i2v;
    PetGenerator::CloudJudge judge;
    // A stylize request with the purpose "pose".
    PetGenerator::CloudPose pose;
    // A pose picture of the pet.
    PetGenerator::CloudPoseFrame poseFrame;

    static RelayClosures of(CreationState& state);
};

}  // namespace orvik
