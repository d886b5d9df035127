/*
 * Wraps four relay calls of the creation state as functions that a generation job can keep.
 * RelayClosures::of puts a guarded pointer into each function; a call hands it to one of the
 * coroutines here, which checks it and then asks the state for its bridge. The coroutines take
 * their arguments by value, so these live in the coroutine's own frame for the whole wait.
 */
#include "store/RelayClosures.h"

#include "store/CreationState.h"
#include "store/JobErrors.h"

namespace orvik {

namespace {

using State = QPointer<CreationState>;

QCoro::Task<Result<QUrl>> render(State state, QString prompt, QString firstFrameDataUrl) {
    if (!state) {
        co_return JobErrors::storeGone();
    }
    // The bridge expects the picture first and the prompt second, the reverse of this function's
    // order; both are texts, so the compiler would not notice a mix-up.
    co_return co_await state->cloudBridge().i2v(firstFrameDataUrl, prompt);
}

QCoro::Task<Result<PetActionQC::Verdict>> judgeClip(State state, QString pairDataUrl, QString action,
                                                    QString style) {
    if (!state) {
        co_return JobErrors::storeGone();
    }
    co_return co_await state->cloudBridge().judge(pairDataUrl, action, style);
}

QCoro::Task<Result<QUrl>> poseImage(State state, QString imageDataUrl, QString prompt) {
    if (!state) {
        co_return JobErrors::storeGone();
    }
    const Result<QString> file =
        co_await state->cloudBridge().stylize(imageDataUrl, prompt, QStringLiteral("pose"));
    if (!file) {
        co_return file.error();
    }
    // The bridge answers with a local path, while the caller expects a URL.
    co_return QUrl::fromLocalFile(*file);
}

QCoro::Task<Result<PetGenerator::PoseFrame>> posePicture(State state, QString imageDataUrl, QString pose,
                                                         QString label, QString outfit) {
    if (!state) {
        co_return JobErrors::storeGone();
    }
    const Result<RelayPose> made = co_await state->cloudBridge().pose(imageDataUrl, pose, label, outfit);
    if (!made) {
        co_return made.error();
    }
    co_return PetGenerator::PoseFrame{made->image, made->needsMatting};
}

}  // namespace

RelayClosures RelayClosures::of(CreationState& creation) {
    // The guarded pointer does not keep the state alive; it turns null when the state is
    // destroyed.
    const State state(&creation);
    RelayClosures out;
    out.i2v = [state](QString prompt, QString firstFrame) {
        return render(state, std::move(prompt), std::move(firstFrame));
    };
    out.judge = [state](QString pair, QString action, QString style) {
        return judgeClip(state, std::move(pair), std::move(action), std::move(style));
    };
    out.pose = [state](QString image, QString prompt) {
        return poseImage(state, std::move(image), std::move(prompt));
    };
    out.poseFrame = [state](QString image, QString pose, QString label, QString outfit) {
        return posePicture(state, std::move(image), std::move(pose), std::move(label), std::move(outfit));
    };
    return out;
}

}  // namespace orvik
