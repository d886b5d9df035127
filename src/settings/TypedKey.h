#pragma once

#include <QString>

namespace orvik {

// What saving a key typed into a settings field came to.
enum class TypedKeySave {
    blank,    // nothing but blanks typed: the stored key, if any, stays
    stored,   // the keychain holds the trimmed text now
    invalid,  // not a key that can be sent (ApiKeyText): nothing was saved
    refused,  // the keychain did not take it, or reads back something else
};

// The one rule of the settings pages' key fields: a typed key is trimmed, checked and stored, and only a key
// that reads back as stored empties its field; otherwise the typed text stays and the page shows problem().
namespace TypedKey {

// Synchronous keychain calls: safe from any thread, for pages that keep the keychain off the main thread.
TypedKeySave save(const QString& typed, const QString& service, const QString& account);
// Whether the field may be emptied and the saved mark shown: a blank save keeps the stored key, so it counts
// as saved where the page's own rule shows the mark for it.
inline bool saved(TypedKeySave outcome) {
    return outcome == TypedKeySave::stored || outcome == TypedKeySave::blank;
}
// What the page says about a save that did not store the key; empty otherwise.
QString problem(TypedKeySave outcome);

}  // namespace TypedKey
}  // namespace orvik
