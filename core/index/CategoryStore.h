// The note categories of a vault index (table `file_categories`): at most one category per note, with the
// classifier's confidence, the content hash it classified and whether the user chose it. This is the store
// only; it never decides a category, and compares category texts exactly.
//
// A store borrows the connection of one block of the vault index (VaultIndex::read or write) and lives no
// longer than the block; it owns nothing. It is used only on the thread that runs the block; the writing
// functions exist only on the store a write block hands out.
// Failure: every function raises the database's error (db::DbError) unchanged when a statement fails (an
// unknown file id, a busy or damaged database) and logs nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/index/IndexedFile.h"

namespace ombrel::db {
class Connection;
}

namespace ombrel {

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

class CategoryStore {
public:
    explicit CategoryStore(db::Connection& c) : c_(c) {}

    // Stores the note's category, classified now. An automatic write (isManual false) never replaces a manual
    // category; a manual write replaces anything.
    void setCategory(std::int64_t fileId, std::string_view category, double confidence, std::string_view contentHash,
                     bool isManual);
    void removeCategory(std::int64_t fileId);
    // The note's row; any is_manual other than 0 reads as manual.
    std::optional<FileCategory> category(std::int64_t fileId) const;
    // The notes of a category, most recently modified first.
    std::vector<IndexedFile> fetchFiles(std::string_view inCategory) const;
    // Every note's vault-relative path with its stored category text, in no order: one read for views that show
    // many notes' categories at once.
    std::vector<std::pair<std::string, std::string>> categoriesByPath() const;
    // Every category that has notes, with their number, largest first.
    std::vector<CategoryCount> categoryCounts() const;
    // Up to `limit` notes (every one for a negative limit) without a row or whose automatic row was classified
    // for another content hash, most recently modified first.
    std::vector<std::int64_t> fileIdsNeedingCategory(std::int64_t limit) const;

private:
    db::Connection& c_;
};

}  // namespace ombrel
