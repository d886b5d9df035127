/*
 * Wraps the relay client's calls as functions that can be stored and called later, each tied to
 * one run. Every function copies a weak hold on the maker and the run's token into its coroutine,
 * asks for the client just before sending, and passes the token along with the request. A relay
 * error is handed back unchanged, and a successful answer is converted where the generator expects
 * another type.
 */
#include "jobs/RelayClosures.h"

#include <QPointer>

#include "jobs/JobErrors.h"
#include "jobs/PetMaker.h"

namespace orvik {

namespace {

// The maker and the run a relay call belongs to.
struct Run {
    // Weak, since the stored functions can outlive the maker; it then reads as null and bridge()
    // gives none.
    QPointer<PetMaker> maker;
    CancelToken token;

    // The relay client while the run may still send, else none.
    const CloudPetBridge* bridge() const {
        return maker && !token.isCancelled() ? &maker->cloudBridge() : nullptr;
    }
};

// The parameters are taken by value so that they live in the coroutine's frame across the
// suspension; references could dangle once the caller's function object or strings are gone.
QCoro::Task<Result<QUrl>> render(Run run, QString prompt, QString firstFrameDataUrl) {
    const CloudPetBridge* bridge = run.bridge();
    if (!bridge) {
        co_return JobErrors::cancelled();
    }
    co_return co_await bridge->i2v(firstFrameDataUrl, prompt, run.token);
}

QCoro::Task<Result<PetActionQC::Verdict>> judgeClip(Run run, QString pairDataUrl, QString action,
                                                    QString style) {
    const CloudPetBridge* bridge = run.bridge();
    if (!bridge) {
        co_return JobErrors::cancelled();
    }
    co_return co_await bridge->judge(pairDataUrl, action, style, run.token);
}

QCoro::Task<Result<QUrl>> poseImage(Run run, QString imageDataUrl, QString prompt) {
    const CloudPetBridge* bridge = run.bridge();
    if (!bridge) {
        co_return JobErrors::cancelled();
    }
    const Result<QString> file =
        co_await bridge->stylize(imageDataUrl, prompt, QStringLiteral("pose"), run.token);
    if (!file) {
        co_return file.error();
    }
    co_return QUrl::fromLocalFile(*file);
}

QCoro::Task<Result<PetGenerator::PoseFrame>> posePicture(Run run, QString imageDataUrl, QString pose,
                                                         QString label, QString outfit) {
    const CloudPetBridge* bridge = run.bridge();
    if (!bridge) {
        co_return JobErrors::cancelled();
    }
    const Result<RelayPose> made = co_await bridge->pose(imageDataUrl, pose, label, outfit, run.token);
    if (!made) {
        co_return made.error();
    }
    co_return PetGenerator::PoseFrame{made->image, made->needsMatting};
}

}  // namespace

RelayClosures RelayClosures::of(PetMaker& maker, const CancelToken& token) {
    // Captured by copy in each function below, so nothing refers back to this local or to the
    // caller's token object after the return.
    const Run run{&maker, token};
    RelayClosures out;
    out.i2v = [run](QString prompt, QString firstFrame) {
        return render(run, std::move(prompt), std::move(firstFrame));
    };
    out.judge = [run](QString pair, QString action, QString style) {
        return judgeClip(run, std::move(pair), std::move(action), std::move(style));
    };
    out.pose = [run](QString image, QString prompt) {
        return poseImage(run, std::move(image), std::move(prompt));
    };
    out.poseFrame = [run](QString image, QString pose, QString label, QString outfit) {
        return posePicture(run, std::move(image), std::move(pose), std::move(label), std::move(outfit));
    };
    return out;
}

}  // namespace orvik
