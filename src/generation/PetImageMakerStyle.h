#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/CancelToken.h"
#include "core/Result.h"

namespace orvik {

class HttpClient;

namespace PetImageMaker {

// Why a restyle failed, with its user text. Travels as an error of source Style whose code is the case (in
// this order) and whose detail is the service's raw text, which the jobs' failure classifier reads.
struct StyleError {
    enum class Kind { submitFailed, taskFailed, noImage, downloadFailed, timeout };

    Kind kind = Kind::submitFailed;
    // submitFailed: the submit answer as text; taskFailed: the failed task's answer as text.
    QString payload;

    static StyleError of(Kind kind, const QString& payload = {}) { return {kind, payload}; }

    // The user text; a service body in the payload is humanised first.
    QString errorDescription() const;
    // As the program's error: source Style, code the kind, detail the payload of submitFailed and taskFailed.
    Error toError() const;

    bool operator==(const StyleError&) const = default;
};

// Redraws the picture at `from` (a local file) with the image-edit model, as stylizeUpload() below; the
// edit-ready upload is made on a worker thread. noImage, before any request, for an empty prompt or a file
// that is no picture we can read.
QCoro::Task<Result<QString>> stylize(HttpClient& http, QString from, QString prompt, QString key,
                                     CancelToken cancel = CancelToken());

// Redraws a picture, already made into an edit-ready upload (a "data:image/jpeg;base64," URL), with the
// image-edit model over `http` (the application's style client, which must outlive the call) and gives the
// path of the result, "styled_<task id>.png" in the private temporary folder, written atomically; the caller
// owns that file. Submits once, then polls every 3 s, 60 times at most. Errors: StyleError (noImage for an
// empty prompt or upload, before any request), the submit's transport failure, a File error when the result
// cannot be written or the task id cannot be a file name, and Cancelled when `cancel` ends the submit or a
// wait (a cancelled download is downloadFailed).
QCoro::Task<Result<QString>> stylizeUpload(HttpClient& http, QString upload, QString prompt, QString key,
                                           CancelToken cancel = CancelToken());

}  // namespace PetImageMaker
}  // namespace orvik
