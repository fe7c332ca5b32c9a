/*
 * Looks up files, paths and tags in the vault's database. The methods that take a connection hold
 * the SQL and let errors through, so they can be combined inside a read already under way. The
 * others borrow a connection from the pool, call these, and turn an exception from the read into
 * an empty result, so their callers cannot tell a failure from no match.
 */
#include "core/index/VaultIndex.h"

namespace ombrel {

std::vector<IndexedFile> VaultIndex::fetchAllFiles(db::Connection& c) {
    std::vector<IndexedFile> out;
    // The callback returns true to go on to the next row; returning false ends the walk early.
    forEachFile(c, [&](IndexedFile&& file) {
        out.push_back(std::move(file));
        return true;
    });
    return out;
}

void VaultIndex::forEachFile(db::Connection& c, const std::function<bool(IndexedFile&&)>& onFile) {
    c.forEach("SELECT * FROM files ORDER BY filename", {},
              [&](const db::Row& r) { return onFile(IndexedFile::fromRow(r)); });
}

std::optional<IndexedFile> VaultIndex::fetchFile(db::Connection& c, std::string_view relativePath) {
    std::optional<IndexedFile> out;
    c.forEach("SELECT * FROM files WHERE path = ?", {relativePath}, [&](const db::Row& r) {
        out = IndexedFile::fromRow(r);
        // One row is enough, so the walk stops here.
        return false;
    });
    return out;
}

std::optional<std::string> VaultIndex::path(db::Connection& c, std::int64_t fileId) {
    std::optional<std::string> out;
    c.forEach("SELECT path FROM files WHERE id = ?", {fileId}, [&](const db::Row& r) {
        out = r.text(0);
        return false;
    });
    return out;
}

std::vector<IndexedFile> VaultIndex::fetchFiles(db::Connection& c, std::string_view withTag) {
    std::vector<IndexedFile> out;
    // A file tagged both "Work" and "work" joins twice; GROUP BY f.id returns it once. SQLite's
    // built-in LOWER folds ASCII letters only.
    c.forEach(
        "SELECT f.* FROM files f\nJOIN tags t ON t.file_id = f.id\nWHERE LOWER(t.tag) = LOWER(?)\nGROUP BY "
        "f.id\nORDER BY f.filename",
        {withTag}, [&](const db::Row& r) { out.push_back(IndexedFile::fromRow(r)); });
    return out;
}

std::vector<TagCount> VaultIndex::allTags(db::Connection& c) {
    std::vector<TagCount> out;
    // DISTINCT counts a file once even if it has several rows for the tag.
    c.forEach("SELECT tag, COUNT(DISTINCT file_id) AS cnt\nFROM tags\nGROUP BY tag\nORDER BY tag", {},
              [&](const db::Row& r) { out.push_back({r.text("tag"), r.integer("cnt")}); });
    return out;
}

std::vector<IndexedFile> VaultIndex::allFiles() const {
    try {
        return dbPool().read([](db::Connection& c) { return fetchAllFiles(c); });
    } catch (...) {
        return {};
    }
}

std::optional<IndexedFile> VaultIndex::fileAtPath(std::string_view relativePath) const {
    try {
        return dbPool().read([&](db::Connection& c) { return fetchFile(c, relativePath); });
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<IndexedFile> VaultIndex::file(std::string_view absolutePath) const {
    return fileAtPath(relativePath(absolutePath));
}

std::optional<std::string> VaultIndex::absolutePath(std::int64_t fileId) const {
    std::optional<std::string> stored;
    try {
        stored = dbPool().read([&](db::Connection& c) { return path(c, fileId); });
    } catch (...) {
        return std::nullopt;
    }
    if (!stored) return std::nullopt;
    // Trailing slashes go so that the join adds exactly one: "/vault//" and "a.md" give
    // "/vault/a.md". The size test keeps a root of "/" from becoming empty.
    std::string root = rootURL_;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The general join below would give "//a.md" here.
    if (root == "/") return "/" + *stored;
    return root + "/" + *stored;
}

std::vector<IndexedFile> VaultIndex::files(std::string_view withTag) const {
    try {
        return dbPool().read([&](db::Connection& c) { return fetchFiles(c, withTag); });
    } catch (...) {
        return {};
    }
}

}  // namespace ombrel
