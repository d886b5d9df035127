#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "core/CancelToken.h"
#include "core/Result.h"
#include "generation/PetActionQC.h"
#include "jobs/PetStyleOption.h"

namespace orvik {

class AccessTokenSource;
struct HttpClients;
class OrvikAPI;

// The relay's style suggestions for a photo: what it saw in the photo and at least one option.
struct RelayStyles {
    QString subject;
    QList<PetStyleOption> options;
};

// The voice the relay chose for a new pet from the offered candidates.
struct RelayVoicePick {
    QString voiceId;
    QString styleInstruction;
    QString reason;
};

// One pose picture of the pet and whether it still needs its backdrop removed.
struct RelayPose {
    QImage image;
    bool needsMatting = true;
};

// The client of the maker's cloud relay for the generation models, so that a signed-in account with
// pet-creation access makes pets without a model key of its own. Each operation posts one JSON object to
// base + "/api/pet/<operation>" and reads one JSON object back.
//
// The address, user id, session token and token source are copied in from the cloud client on the main
// thread (syncFrom); every request takes one snapshot of them when it starts and asks the token source for
// the access token then, so a later copy never changes a request in flight and the bridge may go away while
// its requests finish. Requests carry the tokens, so they follow redirects only
// within their own origin; the pictures that stylize and pose fetch afterwards are the server's choice of
// address and get neither header nor token.
//
// Errors: the relay's own failures have the source Relay, the HTTP status as code (502 when the relay
// answered without a usable result) and the user text; transport failures pass on unchanged (source
// Transport, code NetError), except that i2v words them for the user (source Relay, code NetError).
class CloudPetBridge {
public:
    // The voice pick runs on the application's general client, the other operations on its relay client
    // (600 s without progress, 600 s in all); the clients must outlive the bridge's requests.
    explicit CloudPetBridge(HttpClients& http);

    // Prefix of every request address, used as it is: no separator is added or removed.
    QString base;
    // Sent as "userId" in every request.
    QString userId;
    // The cloud's session token from its last sync; sent as "token" when present.
    std::optional<QString> sessionToken;
    // Where each request takes the account's access token from (the account session); without a source,
    // `accessToken`. The token goes as the bearer header and as "accessToken". The source must outlive the
    // bridge's requests.
    AccessTokenSource* tokenSource = nullptr;
    std::optional<QString> accessToken;
    // Told (main thread) the id of a new pet whose voice pick CloudVoicePick has just stored in its
    // voice.json, so that a working copy of that pet's voice, loaded before the pick came, can follow it.
    std::function<void(const QString& personaId)> onVoicePickStored;

    // Copies the cloud client's address, user id, session token, token source and fixed access token. Main
    // thread.
    void syncFrom(const OrvikAPI& api);

    // The operations a job runs take its token: a cancelled run sends nothing (the call fails as cancelled)
    // and a cancellation ends a transfer in flight.

    // The address of the clip rendered from the first frame (a data URL) and the motion prompt.
    QCoro::Task<Result<QUrl>> i2v(const QString& firstFrameDataUrl, const QString& prompt,
                                  const CancelToken& cancel = CancelToken()) const;
    // The path of a new file in the private temporary folder holding the redrawn image; nothing removes it.
    // `purpose` tells the relay what the redraw is for.
    QCoro::Task<Result<QString>> stylize(const QString& imageDataUrl, const QString& prompt,
                                         const QString& purpose,
                                         const CancelToken& cancel = CancelToken()) const;
    // The relay judge's verdict on a rendered clip from its comparison image; `style` is sent when not empty.
    QCoro::Task<Result<PetActionQC::Verdict>> judge(const QString& pairDataUrl, const QString& action,
                                                    const QString& style,
                                                    const CancelToken& cancel = CancelToken()) const;
    // Style suggestions for the photo; `hint` (the user's own wish) is sent when not empty.
    QCoro::Task<Result<RelayStyles>> styles(const QString& imageDataUrl, const QString& hint) const;
    // A voice for a new pet among the candidates (string maps, sent as JSON objects); `outfit` is sent when
    // not empty.
    QCoro::Task<Result<RelayVoicePick>> pickVoice(const QString& name, const QString& character,
                                                  const QString& outfit,
                                                  const QList<QMap<QString, QString>>& voices) const;
    // One pose picture of the pet; `outfit` is sent when not empty. Nothing is written to disk.
    QCoro::Task<Result<RelayPose>> pose(const QString& imageDataUrl, const QString& pose,
                                        const QString& label, const QString& outfit,
                                        const CancelToken& cancel = CancelToken()) const;

private:
    HttpClients* http_;
};

}  // namespace orvik
