// A key store's asynchronous read and save, waited for, for tests.
#pragma once

#include "app/platform/KeyStore.h"

#include <QTest>

#include <gtest/gtest.h>

namespace ombrel::test {

inline const QString kApiKeyAccount = QString::fromLatin1(KeyStore::kAnthropicAccount);

// Also checks that the answer never comes inside the call.
inline KeyStore::ReadResult readAndWait(KeyStore& store, int timeoutMs = 20000) {
    std::optional<KeyStore::ReadResult> result;
    store.read(kApiKeyAccount, [&](const KeyStore::ReadResult& r) { result = r; });
    EXPECT_FALSE(result) << "answered inside read()";
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, timeoutMs)) << "no answer";
    return result.value_or(KeyStore::ReadResult{});
}

// None on success, else the store's error text.
inline std::optional<QString> saveAndWait(KeyStore& store, const QString& key, int timeoutMs = 20000) {
    bool done = false;
    std::optional<QString> error;
    store.save(key, kApiKeyAccount, [&](const std::optional<QString>& e) {
        done = true;
        error = e;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, timeoutMs)) << "no answer";
    return error;
}

}  // namespace ombrel::test
