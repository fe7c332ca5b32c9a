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
#include "core/index/EmbeddingSupport.h"
#include "core/index/IndexedFile.h"
#include "core/index/KeywordSearchResults.h"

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
    // The rows of fetchAllFiles one at a time, in the same order, none of them kept; `onFile` returns false
    // to stop. Raises the database's error.
    static void forEachFile(db::Connection& c, const std::function<bool(IndexedFile&&)>& onFile);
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
    // Brings the index in line with the note files under the root: adds new notes, re-indexes those whose
    // bytes changed (SHA-256), removes vanished ones and re-resolves the wiki-links that can change. Passes of
    // one vault never overlap; a request made while one runs joins the one waiting pass. Never throws: a
    // failure rolls the pass back and is logged. A pass that finds nothing to change writes nothing.
    void indexAllFiles(bool includeHidden) const;

    struct VaultScan {
        std::vector<std::string> files;              // absolute paths of the note files, in scan order
        std::vector<std::string> unreadableFolders;  // vault-relative folders that could not be listed
    };
    // Every note file under the root, hidden entries only when asked. Symbolic links are followed only to
    // targets inside the vault, and no folder is entered twice. Throws when the root cannot be listed.
    VaultScan scanVault(bool includeHidden) const;

    // Parses `text` and inserts the note's links, tags and headings; a row that fails is skipped silently.
    static void insertDerivedRows(db::Connection& c, std::int64_t fileId, std::string_view text);
    // The file's modification time in seconds since 1970, or now when it cannot be read.
    static double modificationDate(const std::string& path);

    // ---- Links, backlinks, mentions and headings ----
    // Each public operation runs one read block and turns every error into its empty answer.

    // One row of `links` with its source note.
    struct LinkRecord {
        std::int64_t id = 0;
        std::int64_t sourceFileId = 0;
        std::string targetName;  // as written in the note
        std::optional<std::int64_t> targetFileId;
        std::optional<std::int64_t> lineNumber;
        std::optional<std::string> displayText;  // the link's alias
        std::optional<std::string> context;      // never filled
        std::optional<std::string> sourceFilename;
        std::optional<std::string> sourcePath;
        friend bool operator==(const LinkRecord&, const LinkRecord&) = default;
    };
    struct UnlinkedMention {
        IndexedFile file;
        std::int64_t lineNumber = 0;
        std::string contextLine;  // the whole line, spaces and tabs trimmed
        friend bool operator==(const UnlinkedMention&, const UnlinkedMention&) = default;
    };

    // The note a wiki-link target names: a path (with or without a note extension) when it holds "/",
    // otherwise, or when no path matches, the note of that file name with the shortest path.
    std::optional<IndexedFile> resolveLink(std::string_view target) const;
    // The links the last pass resolved to the note, one per occurrence, ordered by the source's file name.
    std::vector<LinkRecord> backlinks(std::int64_t toFileId) const;
    // Up to 20 notes (other than `excludingFileId`) whose text holds `name` outside a wiki-link, with the
    // first such line of each.
    std::vector<UnlinkedMention> unlinkedMentions(std::string_view name, std::int64_t excludingFileId) const;
    // The line of the note's first heading of that text, compared case-insensitively.
    std::optional<std::int64_t> headingLine(std::int64_t fileId, std::string_view heading) const;

    static std::optional<IndexedFile> resolveLink(db::Connection& c, std::string_view target);
    // The paths tried for a target with a folder part: itself, plus each note extension when it has none.
    static std::vector<std::string> linkPathCandidates(std::string_view target);
    static std::vector<LinkRecord> fetchBacklinks(db::Connection& c, std::int64_t fileId);
    static std::vector<UnlinkedMention> findUnlinkedMentions(db::Connection& c, std::string_view name,
                                                             std::int64_t excluding);
    static std::optional<std::int64_t> fetchHeadingLine(db::Connection& c, std::int64_t fileId, std::string_view text);

    // ---- Keyword search ----
    // Both run one read block, never write and never throw: any failure gives an empty list.

    // Phrases in double quotes match exactly, every other word as a prefix; all must match. One group per
    // note, notes whose file name holds a term first.
    std::vector<SearchFileGroup> groupedSearch(std::string_view query) const;
    // At most 50 notes with a snippet, best first; every word a prefix, quotes are not phrases.
    std::vector<SearchResult> search(std::string_view query) const;

    // The bodies: throw on any statement failure.
    std::vector<SearchFileGroup> groupedSearch(db::Connection& c, const std::string& ftsQuery,
                                               const std::vector<std::string>& terms) const;
    static std::vector<SearchResult> searchSnippets(db::Connection& c, const std::string& ftsQuery);
    // The name pass of the grouped search: the first 20 notes in row order whose file name holds `term`,
    // ASCII case ignored and LIKE wildcards taken literally.
    static std::vector<IndexedFile> filesWithNameContaining(db::Connection& c, std::string_view term);

    // ---- Embeddings and semantic search ----
    struct SemanticHit {
        std::int64_t fileId = 0;
        std::string filePath;  // vault-relative
        std::string filename;  // without extension
        std::int64_t chunkIndex = 0;
        std::string chunkText;
        float score = 0;
        friend bool operator==(const SemanticHit&, const SemanticHit&) = default;
    };
    struct Encoded {
        std::int64_t index = 0;  // position in the entry list: 0 is the file name
        std::string text;        // as listed, untrimmed
        EmbeddingSupport::Vector vector;
    };
    struct FileNeedingEmbed {
        std::int64_t id = 0;
        std::string path, filename, contentHash;
    };
    using EmbedProgress = std::function<void(std::int64_t visited, std::int64_t total)>;

    // Brings the chunk vectors in line with the content hashes of the last indexing pass, one write
    // transaction per file, the vectors computed on every core. Vectors of another model are deleted first.
    // Returns the number of files written; never throws.
    std::int64_t embedMissing(const EmbedProgress& progress = {}) const;
    // The same with a given encoder; null means no model.
    std::int64_t embedMissing(const embedding::SentenceEncoder* model, const EmbedProgress& progress = {}) const;
    // The `limit` chunks whose vectors score best against the query (dot product), best first, ties in row
    // order, NaN last. Only vectors of the query's length count, and nothing when the stored vectors come
    // from another model. Never throws: an error is logged and gives [].
    std::vector<SemanticHit> semanticSearch(std::span<const float> queryVector, std::int64_t limit) const;

    // Statement-level operations; they raise the database's error.
    static std::vector<FileNeedingEmbed> filesNeedingEmbeddings(db::Connection& c);
    static void writeEmbeddings(db::Connection& c, const FileNeedingEmbed& file, const std::vector<Encoded>& chunks);
    // Appends a hit for every stored chunk whose vector has the query's length, in row order.
    static void scoreAllChunks(db::Connection& c, std::span<const float> query, std::vector<SemanticHit>& into);
    // The model recorded in embedding_meta ("model" and "dimension"), if any.
    static std::optional<std::pair<std::string, std::int64_t>> storedEmbeddingModel(db::Connection& c);

private:
    struct SemanticCache;
    static std::shared_ptr<SemanticCache> makeSemanticCache();
    std::shared_ptr<SemanticCache> semanticCache_ = makeSemanticCache();

private:
    std::unique_ptr<db::Pool> dbPool_;
    std::string rootURL_;
};

}  // namespace ombrel
