// Real vault indexes in temporary folders, the preferences of a private HOME, the in-memory key store and the
// fake messages server: what the AI features' tests run against.
#pragma once

#include "app/agent/LlmEndpoint.h"
#include "app/ai/AutoCategorizer.h"
#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"
#include "app/platform/Preferences.h"
#include "core/index/VaultIndex.h"
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/support/FakeMessagesServer.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ombrel::test {

// One vault folder and its index.
struct AiVault {
    explicit AiVault(const std::string& root = {}) : rootOverride(root) {}
    std::string rootOverride;  // a folder inside another vault
    TempDir folder;
    TempDir indexes;
    std::shared_ptr<VaultIndex> index =
        std::make_shared<VaultIndex>(rootOverride.empty() ? folder.path() : rootOverride, indexes.path());

    std::string root() const { return index->rootURL(); }
    QString qroot() const { return toQString(root()); }
    std::string abs(const std::string& path) const { return root() + "/" + path; }
    // Writes a note modified `ageSeconds` ago (larger is older).
    std::string write(const std::string& path, const std::string& text, int ageSeconds = 0) const {
        const std::string full = abs(path);
        QDir().mkpath(QFileInfo(toQString(full)).absolutePath());
        QFile file(toQString(full));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(text));
        file.close();  // the write lands at the close, which would set the time again
        EXPECT_TRUE(file.open(QIODevice::Append));
        file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        file.close();
        return full;
    }
    void pass() const { EXPECT_FALSE(index->indexAllFiles(false).has_value()); }
    std::optional<FileCategory> category(const std::string& path) const {
        const std::optional<IndexedFile> file = index->fileAtPath(path);
        if (!file) return std::nullopt;
        return index->read([&](const VaultStores& s) { return s.categories().category(file->id); });
    }
    std::int64_t id(const std::string& path) const { return index->fileAtPath(path).value().id; }
};

class AiTest : public ::testing::Test {
protected:
    AiTest() { keys.items.insert(QStringLiteral("anthropic"), QByteArray(FakeMessagesServer::kTestKey)); }

    static QString model() { return QString::fromLatin1(FakeMessagesServer::kCheckModel); }
    // The reply of the categoriser for `category` and `confidence`.
    static FakeReply categoryReply(const QString& category, double confidence = 0.93, int delayMs = 0) {
        return FakeReply::message(
            {QStringLiteral("{\"category\": \"%1\", \"confidence\": %2}").arg(category).arg(confidence)}, delayMs);
    }
    void enqueue(FakeReply reply) { server.enqueue(model(), std::move(reply)); }
    // The user text of request `i`.
    QString userText(qsizetype i) const {
        return server.requests().value(i).body.object().value("messages").toArray().at(0).toObject().value("content").toString();
    }
    // Reads the key once, so the key store answers from its cache from now on.
    void cacheKey() {
        bool read = false;
        keys.read(QStringLiteral("anthropic"), [&](const KeyStore::ReadResult&) { read = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return read; }, 5000));
    }
    bool waitForRequests(qsizetype n, int timeoutMs = 15000) const {
        return QTest::qWaitFor([&] { return server.requestCount() >= n; }, timeoutMs);
    }
    void enable(bool on = true) { preferences.setBool(QString::fromLatin1(AutoCategorizer::kEnabledKey), on); }
    AutoCategorizer::Log recorder() {
        return [this](const QString& line) { logLines << line; };
    }

    ScopedAppHome home;
    Preferences preferences{toQString(home.configHome()) + QStringLiteral("/test-prefs.conf")};
    MemoryKeyStore keys;
    FakeMessagesServer server;
    QNetworkAccessManager network;
    LlmEndpoint endpoint{server.baseUrl()};
    BackgroundWork background;  // the app's home for work off the main thread
    QStringList logLines;
};

}  // namespace ombrel::test
