// The index database of one vault: where it lies, its schema, and the operations on its tables.
// Both programs open the same files with the same naming rule and migrations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/Pool.h"
#include "core/index/EditProposal.h"
#include "core/index/IndexedFile.h"

namespace ombrel {

struct TagCount {
    std::string tag;
    std::int64_t count = 0;
    friend bool operator==(const TagCount&, const TagCount&) = default;
};

struct FileCategory {
    std::string category;
    double confidence = 0;
    std::string contentHash;
    bool isManual = false;
    friend bool operator==(const FileCategory&, const FileCategory&) = default;
};

struct CategoryCount {
    std::string category;
    std::int64_t count = 0;
    friend bool operator==(const CategoryCount&, const CategoryCount&) = default;
};

class VaultIndex final {
public:
    // Opens (creating and migrating as needed) the index of the vault at `rootPath` in the app's index folder.
    // Throws on any failure; no object results.
    explicit VaultIndex(std::string rootPath);
    // The same in a given index folder (ParvaneMCP's folder rule; tests).
    VaultIndex(std::string rootPath, const std::string& indexDirectory);

    VaultIndex(const VaultIndex&) = delete;
    VaultIndex& operator=(const VaultIndex&) = delete;

    // DATA_ROOT/com.holtrig.parvane/indexes; creates nothing.
    static std::string indexDirectory();
    // SHA-256 of the text's UTF-8 bytes; the first 16 bytes as 32 lowercase hex digits.
    static std::string databaseFileStem(std::string_view path);
    // The database file of a vault in `indexDirectory`. The stem is taken from the standardised root with
    // symbolic links resolved, so every spelling of one folder shares one database.
    static std::string databasePath(std::string_view rootPath, std::string_view indexDirectory);

    // Registers and applies the migrations "v1" to "v5_file_categories_manual", then our own additions.
    static void migrate(db::Pool& pool);

    db::Pool& dbPool() const { return *dbPool_; }
    // The root as the caller gave it, never standardised.
    const std::string& rootURL() const { return rootURL_; }

    // Vault-relative path of `path`: both standardised, the root removed at a component boundary, then one
    // leading "/"; "" for the root itself; a path outside the root stays whole.
    std::string relativePath(std::string_view path) const;

    // ---- File and tag lookups. All but allTags use their own read block and turn errors into empty results.
    std::vector<IndexedFile> allFiles() const;
    std::optional<IndexedFile> file(std::string_view absolutePath) const;
    std::optional<IndexedFile> fileAtPath(std::string_view relativePath) const;
    std::optional<std::string> absolutePath(std::int64_t fileId) const;
    std::vector<IndexedFile> files(std::string_view withTag) const;
    static std::vector<TagCount> allTags(db::Connection& c);

    static std::vector<IndexedFile> fetchAllFiles(db::Connection& c);
    static std::optional<IndexedFile> fetchFile(db::Connection& c, std::string_view relativePath);
    static std::optional<std::string> path(db::Connection& c, std::int64_t fileId);
    static std::vector<IndexedFile> fetchFiles(db::Connection& c, std::string_view withTag);

    // ---- Edit proposals. Statement-level operations raise the database's error.
    static void insertProposal(db::Connection& c, const EditProposal& p);
    static std::vector<EditProposal> fetchPendingProposals(db::Connection& c);
    static void markApplied(db::Connection& c, std::string_view id);
    static void markRejected(db::Connection& c, std::string_view id);
    // None on any error, which callers can tell apart from an empty list.
    std::optional<std::vector<EditProposal>> pendingProposals() const;

    // ---- Note categories. Statement-level operations raise the database's error.
    // An automatic write (isManual false) never replaces a manual category; a manual write replaces anything.
    static void setCategory(db::Connection& c, std::int64_t fileId, std::string_view category, double confidence,
                            std::string_view contentHash, bool isManual);
    static void removeCategory(db::Connection& c, std::int64_t fileId);
    static std::optional<FileCategory> category(db::Connection& c, std::int64_t fileId);
    static std::vector<IndexedFile> fetchFilesInCategory(db::Connection& c, std::string_view category);
    static std::vector<CategoryCount> categoryCounts(db::Connection& c);
    static std::vector<std::int64_t> fileIdsNeedingCategory(db::Connection& c, std::int64_t limit);
    std::vector<IndexedFile> filesInCategory(std::string_view category) const;

    // ---- Indexing pass ----

    // ---- Links, backlinks, mentions and headings ----

    // ---- Keyword search ----

    // ---- Embeddings and semantic search ----

private:
    std::unique_ptr<db::Pool> dbPool_;
    std::string rootURL_;
};

}  // namespace ombrel
