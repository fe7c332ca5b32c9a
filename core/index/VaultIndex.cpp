/*
 * Opens the database of one vault and answers questions about it, mostly by running one store
 * function in a read block and turning a failure into an empty answer. Indexing goes through a
 * runner shared by database path, which calls back into runPass; semantic search works through an
 * object of its own, beside the read and write blocks. Damage is handled in three places: while
 * opening, in the header's block wrapper, and where a pass or a semantic search catches the error
 * itself. The last two meet in rebuildIfDamaged, which leaves a flag that widens the next pass to
 * every note.
 */
#include "core/index/VaultIndex.h"

#include <system_error>

#include "core/embedding/SentenceEncoder.h"
#include "core/index/DamagedIndex.h"
#include "core/index/IndexSchema.h"
#include "core/index/IndexingPass.h"
#include "core/index/IndexingRunner.h"
#include "core/index/SemanticSearch.h"
#include "core/sys/DataPaths.h"
#include "core/sys/DiagnosticLog.h"
#include "core/sys/PathUtil.h"
#include "core/sys/Sha256.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {

namespace {

// Runs `body` in a read block of `index`; any failure gives `empty`.
template <class R, class F>
R readOr(const VaultIndex& index, R empty, F&& body) {
    // A damage error has already been through the rebuild attempt inside read when it arrives
    // here. This call still answers `empty`; a later one reads the rebuilt database.
    try {
        return index.read(std::forward<F>(body));
    } catch (...) {
        return empty;
    }
}

}  // namespace

VaultIndex::VaultIndex(std::string rootPath) : VaultIndex(std::move(rootPath), indexDirectory()) {}

// The damage path here differs from rebuildIfDamaged: the pool may not exist yet, so the file is
// checked and set aside through a single plain connection, and a new pool is opened afterwards.
VaultIndex::VaultIndex(std::string rootPath, const std::string& directory) : rootURL_(std::move(rootPath)) {
    sys::createPrivateDirectories(directory);
    const std::string path = databasePath(rootURL_, directory);
    try {
        dbPool_ = std::make_unique<db::Pool>(path);
        IndexSchema::migrate(*dbPool_);
    } catch (const db::DbError& e) {
        // A truncated file or a bad header fails every open: set it aside and start again from an empty index.
        if (!DamagedIndex::isDamage(e)) throw;
        // The pool exists here if it opened and the migration failed; its connections must be gone
        // before the file is set aside.
        dbPool_.reset();
        DamagedIndex::Salvage salvage;
        {
            db::Connection c(path);
            // This rethrows the error that opening raised. A database in which the quick check
            // finds nothing wrong is thus left as it is, and the constructor fails.
            if (!DamagedIndex::problem(c)) throw;
            salvage = DamagedIndex::setAside(c, path);
        }
        // The block above has closed its connection by now. The order from here matters: the
        // salvaged proposals can go back only once the migration has made their table again.
        dbPool_ = std::make_unique<db::Pool>(path);
        IndexSchema::migrate(*dbPool_);
        DamagedIndex::restore(*dbPool_, salvage, e.what());
    }
    semanticSearch_ = std::make_unique<SemanticSearch>(dbPool_->path());
}

// Defined here because the header only declares SemanticSearch, and unique_ptr needs the complete
// type to delete it. Members go in reverse order, so the search is destroyed before the pool.
VaultIndex::~VaultIndex() = default;

std::string VaultIndex::indexDirectory() { return sys::appIndexDirectory(); }

std::string VaultIndex::databaseFileStem(std::string_view path) { return sys::sha256HexPrefix(path, 16); }

std::string VaultIndex::databasePath(std::string_view rootPath, std::string_view directory) {
    return std::string(directory) + "/" + databaseFileStem(sys::resolvedPath(rootPath)) + ".sqlite";
}

std::string VaultIndex::relativePath(std::string_view path) const {
    return sys::pathRelativeTo(sys::standardizePath(path), sys::standardizePath(rootURL_));
}

// ---- File and tag lookups ----

std::vector<IndexedFile> VaultIndex::allFiles() const {
    return readOr(*this, std::vector<IndexedFile>{}, [](const VaultStores& s) { return s.notes().fetchAllFiles(); });
}

std::vector<NoteName> VaultIndex::allNoteNames() const {
    return readOr(*this, std::vector<NoteName>{}, [](const VaultStores& s) { return s.notes().fetchAllNames(); });
}

std::optional<IndexedFile> VaultIndex::fileAtPath(std::string_view relativePath) const {
    return readOr(*this, std::optional<IndexedFile>{},
                  [&](const VaultStores& s) { return s.notes().fetchFile(relativePath); });
}

std::optional<IndexedFile> VaultIndex::file(std::string_view absolutePath) const {
    return fileAtPath(relativePath(absolutePath));
}

std::optional<std::string> VaultIndex::absolutePath(std::int64_t fileId) const {
    // An unknown id and a failed read both arrive as an empty optional and give the same answer.
    const auto stored =
        readOr(*this, std::optional<std::string>{}, [&](const VaultStores& s) { return s.notes().path(fileId); });
    if (!stored) return std::nullopt;
    // Trailing slashes are dropped so that the join puts in exactly one: "/notes//" and "a/b.md"
    // give "/notes/a/b.md". The loop keeps the last character, so "/" stays "/" and needs its own
    // case, or the result would start with "//".
    std::string root = rootURL_;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root == "/") return "/" + *stored;
    return root + "/" + *stored;
}

std::vector<IndexedFile> VaultIndex::files(std::string_view withTag) const {
    return readOr(*this, std::vector<IndexedFile>{}, [&](const VaultStores& s) { return s.tags().fetchFiles(withTag); });
}

// ---- Proposals and categories ----

std::optional<std::vector<EditProposal>> VaultIndex::pendingProposals() const {
    // The list is wrapped explicitly, so an empty queue comes back as an optional holding an empty
    // list, and just a failure gives nullopt.
    return readOr(*this, std::optional<std::vector<EditProposal>>{},
                  [](const VaultStores& s) { return std::optional(s.proposals().fetchPendingProposals()); });
}

std::optional<std::vector<std::string>> VaultIndex::pendingProposalIds() const {
    return readOr(*this, std::optional<std::vector<std::string>>{},
                  [](const VaultStores& s) { return std::optional(s.proposals().fetchPendingProposalIds()); });
}

std::vector<IndexedFile> VaultIndex::filesInCategory(std::string_view category) const {
    return readOr(*this, std::vector<IndexedFile>{},
                  [&](const VaultStores& s) { return s.categories().fetchFiles(category); });
}

// ---- Indexing pass ----

std::optional<std::string> VaultIndex::runPass(bool includeHidden, const PassScope& scope,
                                               IndexingPass::Mode mode) const {
    std::string reason;
    PassScope looked = wholePassDue_.exchange(false) ? PassScope::all() : scope;
    // At most two rounds: the first as asked, the second after a rebuild. Every other way through
    // the body returns.
    for (bool rebuilt = false;;) {
        try {
            // The pass works on the pool directly, not through read or write, so their damage
            // handling does not see its errors; the handler below does that work.
            const IndexingPass::Report report =
                IndexingPass(*dbPool_, rootURL_).run(includeHidden, looked, mode, &knownLinks_);
            // Guards the report against lastPassReport on another thread. A failed pass does not
            // get here, so the report of the last successful one stays.
            std::lock_guard lock(reportMutex_);
            lastReport_ = report;
            return std::nullopt;
        } catch (const db::DbError& e) {
            // `rebuilt` is tested first: damage that shows up again in the second round is
            // reported as a failure instead of starting another rebuild.
            if (!rebuilt && rebuildIfDamaged(e)) {
                rebuilt = true;  // the pass again, on the emptied database: every note, whatever was asked
                wholePassDue_ = false;
                looked = PassScope::all();
                continue;
            }
            reason = e.what();
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
            reason = "unknown error";
        }
        // The rebuilt database still needs its whole pass when this one failed on it.
        if (rebuilt) wholePassDue_ = true;
        DiagnosticLog::log("VaultIndex: indexAllFiles failed — " + reason);
        return reason;
    }
}

std::optional<std::string> VaultIndex::indexFiles(bool includeHidden, const PassScope& scope,
                                                  IndexingPass::Mode mode) const {
    // The runner calls back with the merged flag and scope, not this call's own, because one
    // waiting pass may serve several requests. Capturing `this` bare relies on the runner not
    // returning before the pass has ended.
    return IndexingRunner::forDatabase(dbPool_->path())
        .run(includeHidden, scope,
             [this, mode](bool hidden, const PassScope& merged) { return runPass(hidden, merged, mode); });
}

void VaultIndex::requestPass(const std::shared_ptr<const VaultIndex>& index, bool includeHidden,
                             const PassScope& scope, std::function<void()> done) {
    // A queued request must not keep the index alive, so the job holds a weak pointer and takes a
    // strong one only when it runs.
    const std::weak_ptr<const VaultIndex> weak = index;
    IndexingRunner::forDatabase(index->databaseFile())
        .request(
            includeHidden, scope,
            [weak](bool hidden, const PassScope& merged) {
                // Held until the job returns, so the index cannot be destroyed in the middle of
                // its pass.
                const auto held = weak.lock();
                // A pass over a folder that is gone or unreadable would find nothing; it is not even tried.
                struct stat st {};
                const std::string root = held ? sys::standardizePath(held->rootURL()) : std::string();
                // Listing the folder needs read permission and reaching its entries needs search
                // permission, hence both R_OK and X_OK. `held` is tested first, as the root is
                // just an empty string without it.
                if (!held || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
                    ::access(root.c_str(), R_OK | X_OK) != 0) {
                    // The same empty value that runPass returns on success, so a skipped pass does
                    // not count as a failure.
                    return IndexingRunner::Outcome{};
                }
                return held->runPass(hidden, merged, IndexingPass::Mode::recorded);
            },
            std::move(done));
}

IndexingPass::Report VaultIndex::lastPassReport() const {
    std::lock_guard lock(reportMutex_);
    return lastReport_;
}

// ---- Layout ----

bool VaultIndex::packPages() const {
    try {
        // The default pool options set the size that new databases get; a database already at that
        // size returns at once, which makes repeated calls cheap.
        const int bytes = db::PoolOptions{}.pageSize;
        if (dbPool_->pageSize() == bytes) return true;
        // Checked first, so that a database the other program holds keeps this object's connections and the
        // vectors its search has loaded.
        if (dbPool_->openInAnotherProcess()) return false;
        // The semantic search uses the same file by its path, so the rewrite runs inside its
        // whileClosed. False means that the pages were not changed this time, which is not logged
        // as an error.
        const bool packed = semanticSearch_->whileClosed([&] { return dbPool_->changePageSize(bytes); });
        if (packed)
            DiagnosticLog::log("VaultIndex: the index database " + databaseFile() + " was rewritten with pages of " +
                               std::to_string(bytes) + " bytes");
        return packed;
    } catch (const std::exception& e) {
        DiagnosticLog::log(std::string("VaultIndex: the index database could not be rewritten with larger pages — ") +
                           e.what());
        return false;
    }
}

// ---- Damage ----

std::optional<std::string> VaultIndex::integrityProblem() const {
    try {
        // Uses the pool's read and not this object's own, whose damage handling would start a
        // rebuild: asking for the problem must not change the database.
        return dbPool_->read([](db::Connection& c) { return DamagedIndex::problem(c); });
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

bool VaultIndex::rebuildIfDamaged(const db::DbError& e) const {
    if (!DamagedIndex::isDamage(e)) return false;
    try {
        // Held to the end of the rebuild, so a second thread that met the same damage waits, then
        // finds the database sound and returns false.
        std::lock_guard lock(rebuildMutex_);
        // Only what the quick check confirms: another thread, or the other program, may have rebuilt it already.
        const auto problem = dbPool_->withWriter([](db::Connection& c) { return DamagedIndex::problem(c); });
        if (!problem) return false;
        const auto salvage = dbPool_->withWriter([&](db::Connection& c) {
            auto kept = DamagedIndex::setAside(c, dbPool_->path());
            c.forEach("PRAGMA journal_mode = WAL", {}, [](const db::Row&) {});
            return kept;
        });
        // The schema comes before the restore, which needs the proposals' table.
        IndexSchema::migrate(*dbPool_);
        DamagedIndex::restore(*dbPool_, salvage, *problem);
        // The emptied database has no notes until a pass fills it. runPass clears this when it
        // carries on with the whole pass itself; after a rebuild started by a read, write or
        // search, the next pass picks it up.
        wholePassDue_ = true;
        return true;
    } catch (const std::exception& x) {
        DiagnosticLog::log(std::string("VaultIndex: the damaged index database could not be rebuilt — ") + x.what());
        return false;
    }
}

VaultScan VaultIndex::scanVault(bool includeHidden) const {
    return VaultScanner::scan(sys::standardizePath(rootURL_), includeHidden);
}

double VaultIndex::modificationDate(const std::string& path) { return IndexingPass::modificationDate(path); }

// ---- Links ----

std::optional<IndexedFile> VaultIndex::resolveLink(std::string_view target) const {
    // A target that normalises to nothing names no note, so it is answered without opening a
    // block.
    if (LinkStore::normalizedTarget(target).empty()) return std::nullopt;
    return readOr(*this, std::optional<IndexedFile>{},
                  [&](const VaultStores& s) { return s.links().resolveLink(target); });
}

std::vector<VaultIndex::LinkRecord> VaultIndex::backlinks(std::int64_t toFileId) const {
    return readOr(*this, std::vector<LinkRecord>{},
                  [&](const VaultStores& s) { return s.links().fetchBacklinks(toFileId); });
}

std::vector<VaultIndex::UnlinkedMention> VaultIndex::unlinkedMentions(std::string_view name,
                                                                      std::int64_t excludingFileId,
                                                                      std::size_t sharingNotes) const {
    // Counted in graphemes, not bytes: "né" takes 3 bytes but counts as 2 and is refused, while
    // "été" counts as 3 and is searched.
    if (sys::graphemeCount(name) < 3) return {};
    return readOr(*this, std::vector<UnlinkedMention>{}, [&](const VaultStores& s) {
        return s.links().findUnlinkedMentions(name, excludingFileId, sharingNotes);
    });
}

std::optional<std::int64_t> VaultIndex::headingLine(std::int64_t fileId, std::string_view heading) const {
    auto trimmed = text::trimWhitespaceAndNewlines(heading);
    // Blank after trimming, as "  \n" is, means there is no heading to look for, so the database
    // is not asked.
    if (trimmed.empty()) return std::nullopt;
    return readOr(*this, std::optional<std::int64_t>{},
                  [&](const VaultStores& s) { return s.links().fetchHeadingLine(fileId, trimmed); });
}

// ---- Keyword search ----

std::vector<SearchFileGroup> VaultIndex::groupedSearch(std::string_view query) const {
    try {
        const auto fts = KeywordSearch::groupedQuery(query);
        // A query with too many terms gives the empty list; it is not cut down to the limit, which
        // would answer a different question.
        if (!fts || fts->terms.size() > KeywordSearch::kMaxQueryParts) return {};
        return read([&](const VaultStores& s) { return s.keywordSearch().groupedSearch(fts->fts, fts->terms); });
    } catch (...) {
        return {};
    }
}

std::vector<SearchResult> VaultIndex::search(std::string_view query) const {
    // The query is passed as a function so that it is built inside snippetSearch's try, where an
    // error while building it also gives the empty list.
    return snippetSearch([&] { return KeywordSearch::flatQuery(query); });
}

std::vector<SearchResult> VaultIndex::questionSearch(std::string_view question) const {
    return snippetSearch([&] { return KeywordSearch::questionQuery(question); });
}

std::vector<SearchResult> VaultIndex::snippetSearch(
    const std::function<std::optional<KeywordSearch::FlatQuery>()>& makeQuery) const {
    try {
        const auto fts = makeQuery();
        // Unlike groupedSearch, which counts its terms, this tests the number of parts that the
        // query builder reports.
        if (!fts || fts->parts > KeywordSearch::kMaxQueryParts) return {};
        return read([&](const VaultStores& s) { return s.keywordSearch().searchSnippets(fts->fts); });
    } catch (...) {
        return {};
    }
}

// ---- Embeddings and semantic search ----

std::int64_t VaultIndex::embedMissing(const EmbedProgress& progress, const std::stop_token& stop) const {
    // The shared model takes tens of megabytes once loaded: a vault whose vectors are all current never loads it.
    const std::pair<std::string, std::int64_t> running{embedding::SentenceEncoder::kIdentity,
                                                       embedding::SentenceEncoder::kDimension};
    // Both tests run in one snapshot, and the cheaper question of the model comes first. A failed
    // read counts as not current, so the full pass runs and meets the error itself.
    const bool current = readOr(*this, false, [&](const VaultStores& s) {
        return s.vectors().storedEmbeddingModel() == running && s.vectors().filesNeedingEmbeddings().empty();
    });
    if (current) {
        packPages();  // an index made with small pages is still rewritten, as the pass does first
        return 0;
    }
    // Tested before the next line because fetching the shared model may load it, the costly step
    // that a stopped caller should not wait for.
    if (stop.stop_requested()) return 0;
    return embedMissing(EmbeddingSupport::sharedModel(), progress, stop);
}

std::int64_t VaultIndex::embedMissing(const embedding::SentenceEncoder* model, const EmbedProgress& progress,
                                      const std::stop_token& stop) const {
    return EmbeddingPass::run(*this, model, progress, stop);
}

std::vector<VaultIndex::SemanticHit> VaultIndex::semanticSearch(std::span<const float> queryVector,
                                                                std::int64_t limit) const {
    // Also protects the cast below: -1 as std::size_t would be the largest value there is, not a
    // small limit.
    if (limit <= 0) return {};
    try {
        return semanticSearch_->search(queryVector, static_cast<std::size_t>(limit));
    } catch (const std::exception& e) {
        DiagnosticLog::log(std::string("VaultIndex: semantic search failed — ") + e.what());
        // The search does not run in a read block, so the rebuild that read would make is started
        // here. Other kinds of error are only logged.
        if (const auto* failure = dynamic_cast<const db::DbError*>(&e)) rebuildIfDamaged(*failure);
        return {};
    }
}

void VaultIndex::rehearseSemanticSearch(std::span<const float> queryVector) const {
    try {
        semanticSearch_->rehearse(queryVector);
    } catch (const std::exception& e) {
        DiagnosticLog::log(std::string("VaultIndex: semantic search failed — ") + e.what());
        if (const auto* failure = dynamic_cast<const db::DbError*>(&e)) rebuildIfDamaged(*failure);
    }
}

bool VaultIndex::hasVectors() const {
    return readOr(*this, false, [](const VaultStores& s) { return s.vectors().hasVectors(); });
}

bool VaultIndex::warmSemanticSearch(std::size_t dimension) const {
    try {
        // Calls read and not readOr, so that a failure reaches the handlers below and is logged,
        // instead of passing for a vault without vectors.
        if (!read([](const VaultStores& s) { return s.vectors().hasVectors(); })) return false;
        // The std::system_error handler must stay ahead of the std::exception one, its base class;
        // otherwise codes that could not be saved would make the loaded vectors look like a failed
        // warm-up.
        semanticSearch_->warm(dimension);
        return true;
    } catch (const std::system_error& e) {
        // The vectors are loaded; only their codes could not be saved for the next process.
        DiagnosticLog::log(std::string("VaultIndex: could not save the semantic search's codes — ") + e.what());
        return true;
    } catch (const std::exception& e) {
        DiagnosticLog::log(std::string("VaultIndex: semantic search warm-up failed — ") + e.what());
        return false;
    }
}

void VaultIndex::saveSemanticSearchCodes(std::size_t dimension) const {
    try {
        // A damage error is only logged here, without the rebuild that semanticSearch starts.
        semanticSearch_->saveCodes(dimension);
    } catch (const std::exception& e) {
        DiagnosticLog::log(std::string("VaultIndex: could not save the semantic search's codes — ") + e.what());
    }
}

}  // namespace ombrel
