#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

#include "companion/OrvikPersona.h"
#include "core/CancelToken.h"
#include "core/Result.h"
#include "pet/PetPack.h"

namespace orvik {

class HttpClient;
class SubjectLift;

// The role-pack designer: a vision model looks at the pet's character image and writes its pack.
namespace PetPackGenerator {

// Why no pack was designed, with its user text. `noKey` is the callers' (the design step itself is handed a
// key); the other cases follow the design step's order.
struct PackError {
    enum class Kind { noKey, imageUnreadable, modelUnavailable, invalidManifest };

    Kind kind = Kind::invalidManifest;

    QString errorDescription() const;
    // As the program's error: source Pack, code the kind.
    Error toError() const;

    bool operator==(const PackError&) const = default;
};

// The vision model's instruction: the product, the rules and the pack's JSON skeleton, with the persona, the
// style wish, the user's answers and the backdrop phrase (read now) filled in. Inserted texts are not
// escaped.
QString promptForPack(const OrvikPersona& persona, const QString& style, const QStringList& answers);

// One chat completion with the image (a data URL) and the prompt over `http` (the application's design
// client, which must outlive the call); the first choice's message content as it came, or none on any failure
// (transport, time-out, a cancel, a body of another shape, an error body).
QCoro::Task<std::optional<QString>> chatVision(HttpClient& http, QString key, QString imageURL,
                                               QString prompt, CancelToken cancel = CancelToken());

// The design step: the pack the model designs for the persona from the confirmed character image at
// `imagePath`. The image goes as its neutral keyframe (1024 pixels, made on a worker thread with `lift`,
// which must outlive the call), else as the file's own bytes; imageUnreadable when there are neither. Then as
// designWithImage().
QCoro::Task<Result<PetPack>> design(HttpClient& http, OrvikPersona persona, QString imagePath, QString style,
                                    QStringList answers, QString key, const SubjectLift& lift,
                                    CancelToken cancel = CancelToken());

// The pack the model designs for the persona from the image bytes (sent as a PNG data URL whatever they are),
// stamped with the persona's identity and normalised. Not saved: the caller saves it. Errors: PackError
// modelUnavailable (no answer, a cancelled call among them) or invalidManifest (no pack in the answer, or
// none left after normalising).
QCoro::Task<Result<PetPack>> designWithImage(HttpClient& http, OrvikPersona persona, QByteArray image,
                                             QString style, QStringList answers, QString key,
                                             CancelToken cancel = CancelToken());

// A pack proposal (a model's reply or the cloud's JSON text) as the pet's pack: the text from its first "{"
// to its last "}" decoded, stamped with the persona's id, name, tier and trimmed character, the style and
// the answers, and normalised. Error: PackError invalidManifest.
Result<PetPack> packFromReply(const OrvikPersona& persona, const QString& reply, const QString& style,
                              const QStringList& answers);

}  // namespace PetPackGenerator
}  // namespace orvik
