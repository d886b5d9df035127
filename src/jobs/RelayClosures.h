#pragma once

#include "core/CancelToken.h"
#include "generation/PetGeneratorResolve.h"
#include "generation/PetGeneratorRun.h"

namespace orvik {

class PetMaker;

// The cloud functions a job hands to the animation generator in cloud mode. Each call goes through the
// maker's relay client as it is at that moment (its address and tokens are what the maker last synced into
// it) and carries the run's token, so a replaced run's transfers end early and it sends nothing more; once
// the maker is gone or the run cancelled, a call fails as cancelled without a request.
struct RelayClosures {
    PetGenerator::CloudI2v i2v;
    PetGenerator::CloudJudge judge;
    // A stylize request with the purpose "pose".
    PetGenerator::CloudPose pose;
    // A pose picture of the pet.
    PetGenerator::CloudPoseFrame poseFrame;

    static RelayClosures of(PetMaker& maker, const CancelToken& token);
};

}  // namespace orvik
