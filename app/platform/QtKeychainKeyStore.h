// KeyStore over QtKeychain, which talks to the Secret Service (gnome-keyring, KWallet) over D-Bus. The key is
// written as the job's text data, so the item holds its UTF-8 bytes with type "plaintext". QtKeychain's
// insecure fallback stays off: without a keyring the key is not stored anywhere.
#pragma once

#include "app/platform/KeyStore.h"

namespace ombrel {

class QtKeychainKeyStore final : public KeyStore {
    Q_OBJECT
public:
    explicit QtKeychainKeyStore(Log log = {});

protected:
    void startReadJob(const QString& account, std::function<void(const ReadJobResult&)> done) override;
    void startWriteJob(const QString& account, const QString& key,
                       std::function<void(const std::optional<QString>& error)> done) override;
};

}  // namespace ombrel
