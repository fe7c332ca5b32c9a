// The stored API key as the AI features read it: the key store's cached value, read again from the keyring while
// the cache is empty, so a key saved later is seen at once. An unreadable, missing or empty key is no key.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ombrel {

class KeyStore;

// Calls `done` with the key (none when there is no item or the keyring failed; an item's empty text is an empty
// key), at once from the cache or later from the keyring; never after `context` is gone.
void readApiKey(KeyStore& keys, QObject* context, std::function<void(const std::optional<QString>& key)> done);

}  // namespace ombrel
