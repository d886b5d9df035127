#pragma once

#include <QString>
#include <QStringList>

#include "core/Result.h"

namespace orvik {
namespace PetGenerator {

// Why an animation run or a video request failed, with its user text. A plain value: it is copied between
// threads, and the creation jobs' failure classifier tells the kinds apart.
struct GenError {
    enum class Kind {
        submitFailed,
        idleMissing,
        partialAnimations,
        noKey,
        noPack,
        neutralFailed,
        timeout,
        // Raised by no step of the generator; the callers' failure handling knows it.
        bakeEmpty,
    };

    Kind kind = Kind::submitFailed;
    // submitFailed: the run notes, "全部动作生成失败" or a raw service body; idleMissing: the run notes;
    // partialAnimations: the run notes. Empty for the other kinds.
    QString payload;
    // partialAnimations: the frame sets still missing.
    QStringList missing;

    static GenError submitFailed(const QString& detail) { return {Kind::submitFailed, detail, {}}; }
    static GenError idleMissing(const QString& notes) { return {Kind::idleMissing, notes, {}}; }
    static GenError partialAnimations(const QStringList& missing, const QString& notes) {
        return {Kind::partialAnimations, notes, missing};
    }
    static GenError of(Kind kind) { return {kind, {}, {}}; }

    // The user text; a service body in submitFailed's payload is humanised first.
    QString errorDescription() const;
    // As the program's error: source Generation, code the kind, detail this value.
    Error toError() const;

    bool operator==(const GenError&) const = default;
};

}  // namespace PetGenerator
}  // namespace orvik
