// The Smart Categories panel's model: how many notes each category holds across the open vaults, and for each
// expanded category its notes, newest first, each with the vault it was listed from (file ids are numbered per
// vault). It follows the workspace every 1.5 s, also while hidden, and republishes only when something changed.
#pragma once

#include "core/index/IndexedFile.h"
#include "core/index/NoteCategory.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ombrel {

class VaultIndex;
class LocationList;

class SmartCategoriesViewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 1500;

    struct ListedNote {
        QString vaultRoot;  // VaultIndex::rootURL() of the vault it was listed from
        IndexedFile file;
        friend bool operator==(const ListedNote&, const ListedNote&) = default;
    };
    struct Row {
        NoteCategory category = NoteCategory::other;
        std::int64_t count = 0;         // at least 1
        std::vector<ListedNote> files;  // filled while the category is expanded
        friend bool operator==(const Row&, const Row&) = default;
    };

    using Vaults = std::function<std::vector<std::shared_ptr<VaultIndex>>()>;
    using Revision = std::function<qint64()>;

    // `vaults` in sidebar order; `revision` moves with every indexing pass. The timer starts at once.
    SmartCategoriesViewModel(Vaults vaults, Revision revision, QObject* parent = nullptr);
    // On the locations' vaults, moving with their index.
    static SmartCategoriesViewModel* forWorkspace(LocationList& locations, QObject* parent);

    const std::vector<Row>& rows() const { return rows_; }
    bool isExpanded(NoteCategory category) const { return expanded_.contains(category); }

    // One tick: a moved revision rebuilds; otherwise the counts are read and only a different list rebuilds.
    void refresh();
    // The counts, then the notes of every expanded category.
    void rebuild();
    void toggleExpanded(NoteCategory category);
    // A manual category (confidence 1) with the note's current content hash; failures are ignored.
    void setCategory(const QString& vaultRoot, std::int64_t fileId, NoteCategory category);
    void clearCategory(const QString& vaultRoot, std::int64_t fileId);

    // The summed counts in declaration order, categories with none and unknown texts left out.
    std::vector<Row> computeRows() const;
    std::vector<ListedNote> loadFiles(NoteCategory category) const;

signals:
    void rowsChanged();
    // Categories were written without the index revision moving: set or cleared here, or found by a tick (a
    // categoriser's writes). Announced after the rows.
    void categoriesWritten();

private:
    std::shared_ptr<VaultIndex> vault(const QString& root) const;

    Vaults vaults_;
    Revision revision_;
    std::vector<Row> rows_;
    QList<NoteCategory> expanded_;
    QTimer timer_;
    qint64 lastRevision_ = -1;
};

}  // namespace ombrel
