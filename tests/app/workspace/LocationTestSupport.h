// Helpers for tests of locations, their trees and indexes: vault folders made on disk, the vault list file as
// ParvaneMCP reads it, and what a location's index holds.
#pragma once

#include "core/index/VaultIndex.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>
#include <stdexcept>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace ombrel::test {

class LocationTest : public WorkspaceTest {
protected:
    // A folder under the notes folder holding `entries`: a name ending in "/" is an empty folder, any other a
    // small note (or file) with folders made as needed.
    FilePath makeVault(const QString& name, const QStringList& entries) const {
        const QString root = notesFolder + "/" + name;
        QDir().mkpath(root);
        for (const QString& entry : entries) {
            if (entry.endsWith('/')) QDir().mkpath(root + "/" + entry);
            else writeFile(root + "/" + entry);
        }
        return FilePath::fromPath(root);
    }

    // The next run's index stores cannot be opened.
    void relaunchWithoutIndexes() {
        WorkspaceServices next = services();
        next.openVaultIndex = [](const FilePath&) -> std::shared_ptr<VaultIndex> {
            throw std::runtime_error("cannot open");
        };
        relaunch(next);
    }

    static void writeFile(const QString& path, const QByteArray& bytes = "# note\n") {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }

    // The tree flattened depth-first: folders as "path/", files as "path", relative to the location.
    static QStringList treeNames(const QList<FileNode>& nodes, const QString& prefix = QString()) {
        QStringList out;
        for (const FileNode& node : nodes) {
            if (node.children) {
                out << prefix + node.name + "/";
                out << treeNames(*node.children, prefix + node.name + "/");
            } else {
                out << prefix + node.name;
            }
        }
        return out;
    }

    QString vaultListPath() const {
        return QString::fromStdString(home.path()) + "/.local/share/com.holtrig.parvane/vaults.json";
    }

    // The "vaults" array of the vault list file; {"<no file>"} when there is none.
    QStringList vaultList() const {
        QFile file(vaultListPath());
        if (!file.open(QIODevice::ReadOnly)) return {"<no file>"};
        QStringList out;
        for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).object()["vaults"].toArray()) {
            out << v.toString();
        }
        return out;
    }

    // The sorted vault-relative paths the location's index lists; {"<no store>"} when it has none.
    QStringList indexedPaths(const QUuid& locationID) const {
        for (const auto& [id, store] : workspace->indexDriver().vaultIndexes()) {
            if (id != locationID) continue;
            QStringList out;
            for (const IndexedFile& f : store->allFiles()) out << QString::fromStdString(f.path);
            out.sort();
            return out;
        }
        return {"<no store>"};
    }
};

}  // namespace ombrel::test
