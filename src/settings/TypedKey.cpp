#include "settings/TypedKey.h"

#include "core/ApiKeyText.h"
#include "core/KeychainSecret.h"

namespace orvik::TypedKey {

TypedKeySave save(const QString& typed, const QString& service, const QString& account) {
    const QString key = typed.trimmed();
    if (key.isEmpty()) {
        return TypedKeySave::blank;
    }
    if (!ApiKeyText::isValid(key)) {
        return TypedKeySave::invalid;
    }
    // The store's own yes is not enough: a keyring that answers but keeps nothing must not cost the typed
    // key.
    const bool stored =
        KeychainSecret::save(key, service, account) && KeychainSecret::read(service, account) == key;
    return stored ? TypedKeySave::stored : TypedKeySave::refused;
}

QString problem(TypedKeySave outcome) {
    switch (outcome) {
        case TypedKeySave::invalid:
            return ApiKeyText::refusalText();
        case TypedKeySave::refused:
            return QStringLiteral(
                "系统密钥环没有存下这个 Key（可能已锁定或不可用），输入的内容仍保留，请稍后再试。");
        case TypedKeySave::blank:
        case TypedKeySave::stored:
            break;
    }
    return {};
}

}  // namespace orvik::TypedKey
