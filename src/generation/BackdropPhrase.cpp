/*
 * Supplies the backdrop wording for prompts in Chinese, with two fixed phrases standing behind the
 * configured one.
 */
#include "generation/BackdropPhrase.h"

#include "cloud/CloudConfig.h"

namespace orvik::BackdropPhrase {

QString green() {
    return QStringLiteral(
        "纯绿幕背景（标准色度键绿 #00B140），背景均匀无渐变无杂物，无地面无投影无光晕无暗角，"
        "主体上避免绿色反光");
}

QString black() {
    return QStringLiteral("纯黑背景（#000000），背景干净无渐变无杂物，无地面无投影无光晕无暗角");
}

QString current() {
    // An empty phrase counts as absent; passed on, it would leave the prompt naming no backdrop.
    const std::optional<QString> server = PetBackdropConfig::serverPhrase();
    if (server && !server->isEmpty()) {
        return *server;
    }
    return PetBackdropConfig::isGreen() ? green() : black();
}

}  // namespace orvik::BackdropPhrase
