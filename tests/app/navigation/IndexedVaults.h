// Vault folders on disk, each indexed once by the real index, for the backlinks and Auto-Link tests: the index
// databases lie in the test's private HOME.
#pragma once

#include "core/index/VaultIndex.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <memory>

namespace ombrel::test {

class IndexedVaultTest : public WorkspaceTest {
protected:
    // A folder under the notes folder with the given notes (relative paths), indexed in full.
    std::shared_ptr<VaultIndex> indexedVault(const QString& name, const std::map<QString, QByteArray>& notes) {
        const QString root = rootOf(name);
        QDir().mkpath(root);
        for (const auto& [relative, bytes] : notes) write(root + "/" + relative, bytes);
        auto index = std::make_shared<VaultIndex>(root.toStdString(), home.path() + "/test-indexes");
        const auto failure = index->indexAllFiles(false);
        EXPECT_FALSE(failure) << *failure;
        return index;
    }
    QString rootOf(const QString& name) const { return notesFolder + "/" + name; }
    static void write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

}  // namespace ombrel::test
