// The studio's cloud turns, asked of the store: the creation guide's turn with the same refresh-and-retry
// policy as the chat turn, and the pet's short lines.

#include <QCoroFuture>

#include "cloud/AuthSession.h"
#include "cloud/OrvikAPI.h"
#include "jobs/JobErrors.h"
#include "store/PetStore.h"

namespace orvik {

QCoro::Task<RenewedResult<QString>> PetStore::guideTurn(QString mode, QJsonArray messages,
                                                        std::optional<QString> image, bool forceClose) {
    auto attempt = [this, mode, messages, image, forceClose] {
        return signedInTurn([mode, messages, image, forceClose](OrvikAPI& api) {
            return api.petGuide(mode, messages, image, forceClose);
        });
    };
    QCoro::Task<RenewedResult<QString>> turning =
        withSessionRenewal<QString>(this, auth_, std::move(attempt), [] {});
    co_return co_await std::move(turning);
}

QCoro::Task<Result<QString>> PetStore::petLine(QString kind, QString name, QString character,
                                               QStringList topics) {
    auto request = [kind, name, character, topics](OrvikAPI& api) {
        return api.petLine(kind, name, character, topics);
    };
    QCoro::Task<Result<QString>> asking = signedInTurn(std::move(request));
    co_return co_await std::move(asking);
}

QCoro::Task<Result<QString>> PetStore::signedInTurn(
    std::function<QCoro::Task<Result<QString>>(OrvikAPI&)> request) {
    // The client takes the sign-in from the account session when the request starts: after a sign-out, none.
    QCoro::Task<Result<QString>> asking = request(*api_);
    co_return co_await std::move(asking);
}

}  // namespace orvik
