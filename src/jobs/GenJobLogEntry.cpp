/*
 * Chains one OrderedJson call per field, so the call order is the key order in the line; an empty
 * optional adds nothing, but a present empty list is written as [].
 */
#include "jobs/GenJobLogEntry.h"

#include "jobs/OrderedJson.h"

namespace orvik {

QByteArray GenJobLogEntry::encode() const {
    return OrderedJson()
        .add(QStringLiteral("at"), QJsonValue(at))
        .add(QStringLiteral("stage"), stage)
        .add(QStringLiteral("code"), code)
        .add(QStringLiteral("message"), message)
        .add(QStringLiteral("fingerprint"), fingerprint)
        .add(QStringLiteral("personaId"), personaId)
        .add(QStringLiteral("completedFrameSets"), completedFrameSets)
        .add(QStringLiteral("missingFrameSets"), missingFrameSets)
        .bytes();
}

}  // namespace orvik
