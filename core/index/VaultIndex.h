// The index database of one vault: where it lies, its schema, and one front over the stores of its tables.
// Both programs open the same files with the same naming rule and migrations.
//
// The front's operations each run in one block of the index's connection pool and turn errors into the empty
// answers the callers expect (none, an empty list, 0), logging only where noted. Code that needs several reads
// in one snapshot, a store's raising functions or a write uses read() or write(), which hand the body the
// stores (VaultStores) on the block's connection; nothing outside the index sees a connection or the pool.
//
// Ownership and threads: the object owns its pool and its in-memory semantic search; the database closes when
// it is destroyed. Every operation runs synchronously on the caller's thread, and any thread may call at any
// time: read blocks run side by side, write blocks of one process one after another (another process's write
// lock is waited for up to 5 seconds before the write raises).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/db/Pool.h"
#include "core/index/EditProposal.h"
#include "core/index/EmbeddingPass.h"
#include "core/index/EmbeddingSupport.h"
#include "core/index/IndexedFile.h"
#include "core/index/IndexingPass.h"
#include "core/index/KeywordSearchResults.h"
#include "core/index/VaultScanner.h"
#include "core/index/VaultStores.h"

namespace ombrel {

class SemanticSearch;

class VaultIndex final {
public:
    // The records of the stores under the names callers know them by.
    using LinkRecord = ombrel::LinkRecord;
    using UnlinkedMention = ombrel::UnlinkedMention;
    using SemanticHit = ombrel::SemanticHit;
    using Encoded = EncodedChunk;
    using FileNeedingEmbed = ombrel::FileNeedingEmbed;
    using VaultScan = ombrel::VaultScan;
    using EmbedProgress = EmbeddingPass::Progress;

    // Opens (creating and migrating as needed) the index of the vault at `rootPath` in the app's index folder.
    // Throws on any failure (a folder that cannot be made, a database that cannot be opened, a failing
    // migration); no object results.
    explicit VaultIndex(std::string rootPath);
    // The same in a given index folder (ParvaneMCP's folder rule; tests).
    VaultIndex(std::string rootPath, const std::string& indexDirectory);
    ~VaultIndex();

    VaultIndex(const VaultIndex&) = delete;
    VaultIndex& operator=(const VaultIndex&) = delete;

    // DATA_ROOT/com.holtrig.parvane/indexes; creates nothing.
    static std::string indexDirectory();
    // SHA-256 of the text's UTF-8 bytes; the first 16 bytes as 32 lowercase hex digits.
    static std::string databaseFileStem(std::string_view path);
    // The database file of a vault in `indexDirectory`. The stem is taken from the standardised root with
    // symbolic links resolved, so every spelling of one folder shares one database.
    static std::string databasePath(std::string_view rootPath, std::string_view indexDirectory);

    // The root as the caller gave it, never standardised.
    const std::string& rootURL() const { return rootURL_; }
    // The path of this index's database file.
    const std::string& databaseFile() const { return dbPool_->path(); }

    // Vault-relative path of `path`: both standardised, the root removed at a component boundary, then one
    // leading "/"; "" for the root itself; a path outside the root stays whole.
    std::string relativePath(std::string_view path) const;

    // ---- Blocks ----
    // Runs `body(const VaultStores&)` in one read transaction: all its reads see one snapshot, and they run
    // beside the writer. Returns what the body returns. Raises what the body raises, and db::DbError when the
    // block cannot begin or end (a damaged or missing database). A block that SQLite fails as damaged, and whose
    // damage SQLite's quick check confirms, has the database set aside and emptied first (rebuildIfDamaged).
    template <class F>
    auto read(F&& body) const -> std::invoke_result_t<F, const VaultStores&> {
        return guarded([&] {
            return dbPool_->read([&](db::Connection& c) -> std::invoke_result_t<F, const VaultStores&> {
                const VaultStores stores(c, rootURL_);
                return body(stores);
            });
        });
    }
    // Runs `body(VaultStores&)` in one write transaction: it commits when the body returns and rolls back when
    // it raises. Raises like read, and db::DbError when another process holds the write lock for longer than
    // the busy timeout.
    template <class F>
    auto write(F&& body) const -> std::invoke_result_t<F, VaultStores&> {
        return guarded([&] {
            return dbPool_->write([&](db::Connection& c) -> std::invoke_result_t<F, VaultStores&> {
                VaultStores stores(c, rootURL_);
                return body(stores);
            });
        });
    }

    // ---- Damage ----
    // The first problem SQLite's quick check finds in the database, or the error that stops it; none when it
    // is sound. Reads the whole file.
    std::optional<std::string> integrityProblem() const;
    // When `e` is SQLite's error for a damaged file and the quick check confirms the damage: a copy of the
    // database is kept beside it under a "damaged" name, its readable edit proposals are carried over, and it
    // is emptied and given the schema again (DamagedIndex), all logged in one line; the next indexing pass
    // rebuilds it from the notes. True when it did so. Never throws.
    bool rebuildIfDamaged(const db::DbError& e) const;

    // ---- Layout ----
    // Rewrites a database made with smaller pages (in which every chunk row took a page of its own, half of it
    // empty) with the page size new databases get, keeping every row. Only while no other program has it open
    // and no block of this object is reading; else a later call tries again. The embedding pass calls it first.
    // Never throws: a failure is logged. Returns whether the database has that page size now.
    bool packPages() const;

    // ---- File and tag lookups (NoteStore, TagStore): any failure gives the empty result ----
    std::vector<IndexedFile> allFiles() const;
    // The names and paths of allFiles alone, in the same order.
    std::vector<NoteName> allNoteNames() const;
    // The note at an absolute path inside the vault.
    std::optional<IndexedFile> file(std::string_view absolutePath) const;
    std::optional<IndexedFile> fileAtPath(std::string_view relativePath) const;
    // The root joined with the note's stored path.
    std::optional<std::string> absolutePath(std::int64_t fileId) const;
    std::vector<IndexedFile> files(std::string_view withTag) const;

    // ---- Edit proposals (ProposalStore): none on any error, which callers can tell apart from an empty list ----
    std::optional<std::vector<EditProposal>> pendingProposals() const;
    // Their ids alone, in the same order: a cheap test of whether the queue moved.
    std::optional<std::vector<std::string>> pendingProposalIds() const;

    // ---- Note categories (CategoryStore): the empty list on any error ----
    std::vector<IndexedFile> filesInCategory(std::string_view category) const;

    // ---- Indexing pass (IndexingPass, IndexingRunner) ----
    // Brings the index in line with the note files under the root. Passes of one vault never overlap; a request
    // made while one runs joins the one waiting pass. Never throws: a failure rolls the pass back, is logged
    // ("VaultIndex: indexAllFiles failed — " and the reason) and its reason returned; none when the pass
    // succeeded. A request that joined another's pass gets that pass's outcome. A database found damaged is
    // rebuilt and the pass run again on it, over every note. Returns once a pass that started after the call
    // has ended.
    std::optional<std::string> indexAllFiles(bool includeHidden) const { return indexFiles(includeHidden, PassScope::all()); }
    // The same for the paths of `scope` only, or with every note in scope read and hashed (`mode` fullHash).
    // The first pass after the database was rebuilt looks everywhere, whatever its scope.
    std::optional<std::string> indexFiles(bool includeHidden, const PassScope& scope,
                                          IndexingPass::Mode mode = IndexingPass::Mode::recorded) const;
    // Queues a pass of `index` on the background pool and returns at once; `done` runs on a pool thread once a
    // pass that started after the call has ended (also when the index was let go meanwhile and nothing ran, or
    // its folder could not be listed: then nothing is indexed and nothing is logged).
    static void requestPass(const std::shared_ptr<const VaultIndex>& index, bool includeHidden, const PassScope& scope,
                            std::function<void()> done);
    // What the latest pass of this object did (all zero before the first).
    IndexingPass::Report lastPassReport() const;
    // Every note file under the root (VaultScanner::scan); throws when the root cannot be listed.
    VaultScan scanVault(bool includeHidden) const;
    // The file's modification time in seconds since 1970, or now when it cannot be read.
    static double modificationDate(const std::string& path);

    // ---- Links, backlinks, mentions and headings (LinkStore): any failure gives the empty answer ----
    std::optional<IndexedFile> resolveLink(std::string_view target) const;
    std::vector<LinkRecord> backlinks(std::int64_t toFileId) const;
    // `sharingNotes` notes of that name widen the bounds that many times (LinkStore::findUnlinkedMentions).
    std::vector<UnlinkedMention> unlinkedMentions(std::string_view name, std::int64_t excludingFileId,
                                                  std::size_t sharingNotes = 1) const;
    // The heading's text is trimmed of white space and line breaks first; blank gives none.
    std::optional<std::int64_t> headingLine(std::int64_t fileId, std::string_view heading) const;
    static std::vector<std::string> linkPathCandidates(std::string_view target) {
        return LinkStore::linkPathCandidates(target);
    }

    // ---- Keyword search (KeywordSearch): any failure gives the empty list, nothing is logged ----
    // Phrases in double quotes match exactly, every other word as a prefix; all must match. One group per note,
    // notes whose file name holds a term first.
    std::vector<SearchFileGroup> groupedSearch(std::string_view query) const;
    // At most 50 notes with a snippet, best first; every word a prefix, quotes are not phrases.
    std::vector<SearchResult> search(std::string_view query) const;
    // The same for a question in plain words: the notes that hold any of its content words
    // (KeywordSearch::questionQuery), ranked by bm25 over the words each holds.
    std::vector<SearchResult> questionSearch(std::string_view question) const;

    // ---- Embeddings and semantic search (EmbeddingPass, SemanticSearch) ----
    // The embedding pass with the process's shared model (EmbeddingPass::run); never throws. It ends early once
    // `stop` is stopped.
    std::int64_t embedMissing(const EmbedProgress& progress = {}, const std::stop_token& stop = {}) const;
    // The same with a given encoder; null means no model.
    std::int64_t embedMissing(const embedding::SentenceEncoder* model, const EmbedProgress& progress = {},
                              const std::stop_token& stop = {}) const;
    // The `limit` chunks whose vectors score best against the query (SemanticSearch::search). Never throws: an
    // error is logged ("VaultIndex: semantic search failed — " and the reason) and gives [].
    std::vector<SemanticHit> semanticSearch(std::span<const float> queryVector, std::int64_t limit) const;
    // A semantic search made only to set up what the next one uses, none while a search of the vault waits or
    // runs (SemanticSearch::rehearse). Never throws: an error is logged as semanticSearch logs it.
    void rehearseSemanticSearch(std::span<const float> queryVector) const;
    // Whether the vault has any chunk vectors; false on any error.
    bool hasVectors() const;
    // Loads the vault's vectors of `dimension` floats into memory now, so that the first semantic search need
    // not, and saves their codes beside the index for the next process (VectorCodeFile) unless the saved ones are
    // current; a search that comes meanwhile waits for the load, not for the saving. Returns false, loading
    // nothing, when the vault has no vectors. Never throws: a failure is logged ("VaultIndex: semantic search
    // warm-up failed — " and the reason) and gives false; codes that cannot be saved are logged ("VaultIndex:
    // could not save the semantic search's codes — ") and give true.
    bool warmSemanticSearch(std::size_t dimension) const;
    // Saves the codes of the vault's vectors of `dimension` floats beside the index for the next process unless
    // the saved ones are current (SemanticSearch::saveCodes: loaded for it from the saved codes and the rows
    // written since when none are loaded, and let go again). The embedding pass calls it when it wrote vectors.
    // Never throws: a failure is logged ("VaultIndex: could not save the semantic search's codes — " and the
    // reason).
    void saveSemanticSearchCodes(std::size_t dimension) const;

private:
    // The flat search's body for the query `makeQuery` builds; any failure gives the empty list.
    std::vector<SearchResult> snippetSearch(
        const std::function<std::optional<KeywordSearch::FlatQuery>()>& makeQuery) const;
    // Runs `block`, and on SQLite's error for a damaged file rebuilds the database before raising it again;
    // not from inside another block of this thread, which holds the database (its outermost block does it).
    template <class F>
    decltype(auto) guarded(F&& block) const {
        struct Depth {
            int& d = blockDepth();
            Depth() { ++d; }
            ~Depth() { --d; }
        };
        try {
            const Depth depth;
            return block();
        } catch (const db::DbError& e) {
            if (blockDepth() == 0) rebuildIfDamaged(e);
            throw;
        }
    }
    static int& blockDepth() {
        thread_local int depth = 0;
        return depth;
    }
    std::optional<std::string> runPass(bool includeHidden, const PassScope& scope, IndexingPass::Mode mode) const;

    std::unique_ptr<db::Pool> dbPool_;
    std::string rootURL_;
    std::unique_ptr<SemanticSearch> semanticSearch_;
    mutable std::mutex rebuildMutex_;  // one rebuild at a time
    // Set by a rebuild: the emptied database needs every note, not only those a limited pass would look at.
    mutable std::atomic<bool> wholePassDue_{false};
    mutable std::mutex reportMutex_;
    mutable IndexingPass::Report lastReport_;
    // Touched only by this object's passes, which the vault's runner never lets overlap.
    mutable KnownLinks knownLinks_;
};

}  // namespace ombrel
