#include "core/index/IndexingPass.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/db/Pool.h"
#include "core/db/ScopedCacheSize.h"
#include "core/index/BulkInsert.h"
#include "core/index/NoteFileName.h"
#include "core/index/NoteLines.h"
#include "core/index/TextTokens.h"
#include "core/index/VaultScanner.h"
#include "core/parse/FileParser.h"
#include "core/sys/AtomicFile.h"
#include "core/sys/Clock.h"
#include "core/sys/DiagnosticLog.h"
#include "core/sys/ParallelFor.h"
#include "core/sys/PathUtil.h"
#include "core/sys/Sha256.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"
#include "core/sys/Utf8File.h"

namespace ombrel {

namespace {

// A link's target is the note whose file name equals it under SQLite's LOWER, the lowest id among several;
// found through the LOWER(filename) index. New links get it as they are inserted, after every note row of the
// pass is written; older links are re-resolved only when a note of their target name came or went.
constexpr const char* kResolveLinksToName =
    "UPDATE links SET target_file_id = (\n    SELECT MIN(f.id) FROM files f\n    WHERE LOWER(f.filename) = "
    "LOWER(links.target_name)\n)\nWHERE LOWER(target_name) = LOWER(?1)\nAND target_file_id IS NOT (\n    SELECT "
    "MIN(f.id) FROM files f\n    WHERE LOWER(f.filename) = LOWER(?1)\n)";

struct StoredFile {
    std::int64_t id = 0;
    std::string filename;
    std::string contentHash;
    bool linesCurrent = false;  // its files_lines row describes this content
};
using Snapshot = std::unordered_map<std::string, StoredFile>;

Snapshot readSnapshot(db::Connection& c) {
    Snapshot out;
    c.forEach("SELECT f.id, f.path, f.filename, f.content_hash, l.content_hash IS f.content_hash\nFROM files f\n"
              "LEFT JOIN files_lines l ON l.file_id = f.id",
              {}, [&](const db::Row& r) {
                  out.emplace(r.text(1), StoredFile{r.integer(0), r.text(2), r.text(3), r.integer(4) != 0});
              });
    return out;
}

const StoredFile* find(const Snapshot& snapshot, const std::string& relativePath) {
    auto it = snapshot.find(relativePath);
    return it == snapshot.end() ? nullptr : &it->second;
}

// One scanned note as read from disk.
struct PreparedFile {
    std::string path;
    std::string relativePath;
    bool readable = false;  // read, and valid UTF-8 whenever its text is needed
    std::uint64_t tooLarge = 0;  // the size of a file over the limit, which was not read
    std::string contentHash;
    bool hasContent = false;  // the fields below are filled
    std::string text;
    ParsedNote parsed;
    std::string filename;
    double modifiedAt = 0;
    bool linesMade = false;  // `lines` describes the text (none: it cannot be described)
    std::optional<NoteLines> lines;
};

// The lines of a text for the keyword search, counted with this thread's own tokenizer. False when they could
// not be counted: the note then goes without, and the search reads the whole note.
bool describeLines(PreparedFile& f, std::string_view text) noexcept {
    try {
        thread_local std::optional<StandaloneTokenizer> tokenizer;
        if (!tokenizer) tokenizer.emplace();
        f.lines = NoteLines::of(text, tokenizer->pieceTokenizer());
        f.linesMade = true;
    } catch (...) {
        f.linesMade = false;
    }
    return f.linesMade;
}

// Reads and hashes the file; decodes and parses it only when its hash differs from the stored one. A stored
// hash was taken of bytes that were valid UTF-8, so an equal hash needs no check. Describes the lines of the
// text when they are to be written: with new content, or when the stored description is missing.
void prepare(PreparedFile& f, const StoredFile* stored) noexcept {
    f.readable = false;
    f.hasContent = false;
    f.linesMade = false;
    f.tooLarge = 0;
    try {
        std::string bytes = sys::readFile(f.path, sys::kMaxTextFileBytes);
        f.contentHash = sys::sha256Hex(bytes);
        if (stored && stored->contentHash == f.contentHash) {
            f.readable = true;
            if (!stored->linesCurrent) describeLines(f, bytes);
            return;
        }
        if (!sys::isValidUtf8(bytes)) return;
        f.parsed = FileParser::parse(bytes);
        describeLines(f, bytes);
        f.text = std::move(bytes);
        f.filename = std::string(NoteFileName::nameWithoutExtension(f.path));
        f.modifiedAt = IndexingPass::modificationDate(f.path);
        f.readable = f.hasContent = true;
    } catch (const sys::FileTooLarge& e) {
        f.tooLarge = e.size();  // like an unreadable note: it keeps whatever rows it has
    } catch (...) {
        // Unreadable now: the note keeps whatever rows it has.
    }
}

// A note over the size limit is logged once for each size it is seen with, not on every pass.
void logTooLarge(const std::vector<PreparedFile>& files) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::uint64_t>> logged;
    for (const auto& f : files) {
        if (!f.tooLarge) continue;
        {
            std::lock_guard lock(mutex);
            if (!logged.emplace(f.path, f.tooLarge).second) continue;
        }
        DiagnosticLog::log("VaultIndex: skipped a note larger than " + std::to_string(sys::kMaxTextFileBytes >> 20) +
                           " MiB — " + f.path + " (" + std::to_string(f.tooLarge) + " bytes)");
    }
}

// The note a link names: the lowest id among the notes whose LOWER(filename) equals LOWER(target). Asked once
// per target text, since notes often link to the same few names. When the targets are many next to the notes,
// one read of every note name answers them all for less than a search per target.
class LinkTargets {
public:
    LinkTargets(db::Connection& c, std::size_t distinctTargets, std::size_t noteRows) : c_(c) {
        if (distinctTargets * kSearchesPerNameRead < noteRows) return;
        byName_.emplace();
        c.forEach("SELECT id, filename FROM files", {}, [&](const db::Row& r) {
            auto [it, isNew] = byName_->try_emplace(text::asciiLowercased(r.text(1)), r.integer(0));
            if (!isNew) it->second = std::min(it->second, r.integer(0));
        });
    }

    std::optional<std::int64_t> of(const std::string& target) {
        if (byName_) {
            auto it = byName_->find(text::asciiLowercased(target));
            return it == byName_->end() ? std::nullopt : std::optional(it->second);
        }
        auto [it, isNew] = ids_.try_emplace(target);
        if (isNew)
            it->second = c_.scalarInteger(
                "SELECT f.id FROM files f\nWHERE LOWER(f.filename) = LOWER(?)\nORDER BY f.id\nLIMIT 1", {target});
        return it->second;
    }

private:
    // An index search costs about as much as reading this many rows of the files table.
    static constexpr std::size_t kSearchesPerNameRead = 32;

    db::Connection& c_;
    std::optional<std::unordered_map<std::string, std::int64_t>> byName_;  // LOWER(filename) -> lowest id
    std::unordered_map<std::string, std::optional<std::int64_t>> ids_;
};

using NoteRows = std::vector<std::pair<std::int64_t, const ParsedNote*>>;

// Inserts the links, tags and headings of the notes, a table at a time; each table still receives its rows in
// note order, so every row gets the id that note-by-note inserts would give it. A row that fails is skipped.
// `noteRows` is how many rows the files table holds (the largest size_t when not known).
void insertParsedRows(db::Connection& c, const NoteRows& notes, std::size_t noteRows) {
    auto count = [&](auto member) {
        std::size_t n = 0;
        for (const auto& [id, note] : notes) n += (note->*member).size();
        return n;
    };
    std::unordered_set<std::string_view> targetTexts;
    for (const auto& [id, note] : notes)
        for (const auto& link : note->links) targetTexts.insert(link.target);
    LinkTargets targets(c, targetTexts.size(), noteRows);
    BulkInsert links(c, "links",
                     "INSERT INTO links (source_file_id, target_name, line_number, display_text, target_file_id)\n"
                     "VALUES (?, ?, ?, ?, ?)",
                     count(&ParsedNote::links));
    for (const auto& [id, note] : notes)
        for (const auto& link : note->links)
            links.add({id, link.target, link.lineNumber, link.alias, targets.of(link.target)});
    links.finish();
    BulkInsert tags(c, "tags", "INSERT INTO tags (file_id, tag, line_number, source)\nVALUES (?, ?, ?, ?)",
                    count(&ParsedNote::tags));
    for (const auto& [id, note] : notes)
        for (const auto& tag : note->tags) tags.add({id, tag.name, tag.lineNumber, ParsedTag::text(tag.source)});
    tags.finish();
    BulkInsert headings(c, "headings", "INSERT INTO headings (file_id, text, level, line_number)\nVALUES (?, ?, ?, ?)",
                        count(&ParsedNote::headings));
    for (const auto& [id, note] : notes)
        for (const auto& heading : note->headings) headings.add({id, heading.text, heading.level, heading.lineNumber});
    headings.finish();
}

// A note to be written, new (`stored` null) or changed.
struct Rewrite {
    std::int64_t id = 0;
    const PreparedFile* file = nullptr;
    const StoredFile* stored = nullptr;
};

// A pass writes its rows a table at a time: the notes' files rows (clearing a changed note's derived rows),
// then the links, tags and headings that point at them, then the full-text rows. Interleaved, each table's
// last pages keep pushing the others' out of the page cache, and a large pass writes and reads back the same
// pages over and over; with the large full-text rows last, the foreign-key checks of the derived rows find
// the files rows still in the cache.
void writeNoteRows(db::Connection& c, std::vector<Rewrite>& notes) {
    const double now = sys::unixNow();
    for (auto& note : notes) {
        const PreparedFile& f = *note.file;
        if (note.stored) {
            note.id = note.stored->id;
            c.execute("UPDATE files SET filename = ?, content_hash = ?, modified_at = ?, indexed_at = ?\nWHERE id = ?",
                      {f.filename, f.contentHash, f.modifiedAt, now, note.id});
            c.execute("DELETE FROM links WHERE source_file_id = ?", {note.id});
            c.execute("DELETE FROM tags WHERE file_id = ?", {note.id});
            c.execute("DELETE FROM headings WHERE file_id = ?", {note.id});
        } else {
            c.execute("INSERT INTO files (path, filename, content_hash, modified_at, indexed_at)\nVALUES (?, ?, ?, ?, ?)",
                      {f.relativePath, f.filename, f.contentHash, f.modifiedAt, now});
            note.id = c.lastInsertRowId();
        }
    }
}

// The line descriptions of the notes that have a new one, each under the content hash it describes. A row
// that cannot be written is left out: the search then reads that note whole.
void writeNoteLines(db::Connection& c, const std::vector<std::pair<std::int64_t, const PreparedFile*>>& notes) {
    BulkInsert rows(c, "files_lines",
                    "INSERT OR REPLACE INTO files_lines (file_id, content_hash, lines, marker_lines)\nVALUES (?, ?, ?, ?)",
                    notes.size());
    for (const auto& [id, f] : notes) {
        const std::string_view markers = f->lines ? std::string_view(f->lines->markerLines) : std::string_view();
        rows.add({id, f->contentHash,
                  f->lines ? db::Value(db::Blob{std::as_bytes(std::span(f->lines->lines))}) : db::Value(nullptr),
                  db::Blob{std::as_bytes(std::span(markers))}});
    }
    rows.finish();
}

// The full-text and name rows of the written notes, and the removal of those of the vanished ones, each table
// in note order. An FTS5 table writes its pending terms out as a new segment whenever a later statement of the
// transaction opens a statement savepoint (a constrained insert of several rows does), so these rows come last
// and together: a few large segments rather than many small ones, and far less merging.
void writeNoteTexts(db::Connection& c, const std::vector<Rewrite>& notes, const std::vector<std::int64_t>& vanished) {
    for (const auto& note : notes) {
        if (note.stored) c.execute("DELETE FROM files_fts WHERE rowid = ?", {note.id});
        c.execute("INSERT INTO files_fts(rowid, filename, content) VALUES(?, ?, ?)",
                  {note.id, note.file->filename, note.file->text});
    }
    for (auto id : vanished) c.execute("DELETE FROM files_fts WHERE rowid = ?", {id});
    // REPLACE: a stale name row under this id (its note removed by another writer) must not fail the pass.
    for (const auto& note : notes)
        if (!note.stored || note.stored->filename != note.file->filename)
            c.execute("INSERT OR REPLACE INTO files_name_trigram(rowid, filename) VALUES(?, ?)",
                      {note.id, note.file->filename});
    for (auto id : vanished) c.execute("DELETE FROM files_name_trigram WHERE rowid = ?", {id});
}

// Notes below a folder that could not be listed are kept: they may well still exist.
bool isShielded(const std::string& relativePath, const std::vector<std::string>& unreadableFolders) {
    return std::any_of(unreadableFolders.begin(), unreadableFolders.end(), [&](const std::string& folder) {
        return relativePath.size() > folder.size() && relativePath.starts_with(folder) &&
               relativePath[folder.size()] == '/';
    });
}

bool needsWrite(const std::vector<PreparedFile>& files, const Snapshot& snapshot,
                const std::vector<std::string>& unreadableFolders) {
    std::unordered_set<std::string_view> seen;
    for (const auto& f : files) {
        seen.insert(f.relativePath);
        const StoredFile* stored = find(snapshot, f.relativePath);
        if (f.readable && (!stored || stored->contentHash != f.contentHash || f.linesMade)) return true;
    }
    for (const auto& [path, stored] : snapshot)
        if (!seen.contains(path) && !isShielded(path, unreadableFolders)) return true;
    return false;
}

// SQLite's default page cache of 2 MB is far smaller than what a pass writes: the index B-trees would be spilled
// to the log and read back for nearly every row. The connection gets a larger cache for the length of the pass.
constexpr std::int64_t kPassCacheKiB = 64 * 1024;

// The body of the pass inside its write transaction; throws on the first failing statement of its own.
void applyPass(db::Connection& c, std::vector<PreparedFile>& files, const std::vector<std::string>& unreadableFolders) {
    const db::ScopedCacheSize cache(c, kPassCacheKiB);
    const Snapshot snapshot = readSnapshot(c);
    std::unordered_set<std::string_view> seen;
    std::vector<Rewrite> rewrites;
    std::vector<std::pair<std::int64_t, const PreparedFile*>> describedLines;
    std::set<std::string> namesGainedOrLost;
    for (auto& f : files) {
        seen.insert(f.relativePath);
        if (!f.readable) continue;
        const StoredFile* stored = find(snapshot, f.relativePath);
        if (stored && stored->contentHash == f.contentHash) {
            if (f.linesMade && !stored->linesCurrent) describedLines.emplace_back(stored->id, &f);
            continue;
        }
        // The stored row moved on since the file was read: read it again against what is stored now.
        if (!f.hasContent) prepare(f, stored);
        if (!f.hasContent) continue;
        rewrites.push_back({0, &f, stored});
        if (!stored || stored->filename != f.filename) namesGainedOrLost.insert(f.filename);
        if (stored && stored->filename != f.filename) namesGainedOrLost.insert(stored->filename);
    }
    writeNoteRows(c, rewrites);
    std::vector<std::int64_t> vanished;
    for (const auto& [path, stored] : snapshot) {
        if (seen.contains(path) || isShielded(path, unreadableFolders)) continue;
        c.execute("DELETE FROM files WHERE id = ?", {stored.id});
        vanished.push_back(stored.id);
        namesGainedOrLost.insert(stored.filename);
    }
    std::size_t noteRows = snapshot.size() - vanished.size();
    for (const auto& note : rewrites) noteRows += note.stored ? 0 : 1;
    // With every note row in place, an older link changes target only when a note of its target name came or
    // went; it is re-resolved before the new links exist, which resolve as they are inserted, so that the
    // re-resolution reads only the links that were there before (none at all in a first pass, which skips it).
    if (c.scalarInteger("SELECT EXISTS (SELECT 1 FROM links)").value_or(0) != 0)
        for (const auto& name : namesGainedOrLost) c.execute(kResolveLinksToName, {name});
    NoteRows rewritten;
    rewritten.reserve(rewrites.size());
    for (const auto& note : rewrites) rewritten.emplace_back(note.id, &note.file->parsed);
    insertParsedRows(c, rewritten, noteRows);
    for (const auto& note : rewrites)
        if (note.file->linesMade) describedLines.emplace_back(note.id, note.file);
    writeNoteLines(c, describedLines);
    writeNoteTexts(c, rewrites, vanished);
}

}  // namespace

void IndexingPass::run(bool includeHidden) const {
    const std::string root = sys::standardizePath(root_);
    VaultScan scan = VaultScanner::scan(root, includeHidden);
    const Snapshot snapshot = pool_.read([](db::Connection& c) { return readSnapshot(c); });
    std::vector<PreparedFile> files(scan.files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].path = std::move(scan.files[i]);
        files[i].relativePath = sys::pathRelativeTo(sys::standardizePath(files[i].path), root);
    }
    // At most 8 threads, and one more only for every 32 notes: a small note is read and parsed in microseconds.
    const std::size_t threads = std::min<std::size_t>({sys::usableProcessors(), 8, files.size() / 32 + 1});
    sys::parallelFor(files.size(), threads,
                     [&](std::size_t i) { prepare(files[i], find(snapshot, files[i].relativePath)); });
    logTooLarge(files);
    if (!needsWrite(files, snapshot, scan.unreadableFolders)) return;
    pool_.write([&](db::Connection& c) { applyPass(c, files, scan.unreadableFolders); });
}

void IndexingPass::insertDerivedRows(db::Connection& c, std::int64_t fileId, std::string_view text) {
    const ParsedNote note = FileParser::parse(text);
    insertParsedRows(c, {{fileId, &note}}, std::numeric_limits<std::size_t>::max());
}

double IndexingPass::modificationDate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return sys::unixNow();
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace ombrel
