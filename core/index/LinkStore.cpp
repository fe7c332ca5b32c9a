/*
 * Resolves wiki-link targets to notes and finds mentions of a note's name that are not yet links.
 * The choice of a note sits in one pure function, chooseNamedNote: SQL lookups in resolveLink and
 * in-memory maps in NamedNotes only gather possible notes and hand them to it, so both routes
 * follow the same rule. LinkTargets picks one of the routes and remembers the answers while stored
 * links are resolved again. MentionOffers builds on NamedNotes to decide what a new link writes
 * and which of several notes of one name a mention goes to.
 */
#include "core/index/LinkStore.h"

#include <algorithm>
#include <tuple>

#include "core/db/Connection.h"
#include "core/index/NoteFileName.h"
#include "core/parse/UnlinkedMention.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"

namespace ombrel {

namespace {

// Characters of a UTF-8 text as SQLite's LENGTH counts them: bytes that do not continue a sequence.
std::size_t characterCount(std::string_view s) {
    // Continuation bytes look like 10xxxxxx, so masking with 0xC0 gives 0x80 for them. "é" is C3
    // A9: C3 is counted, A9 is not, which makes one character.
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// T follows from the getter passed, so &db::Row::text gives an optional string and
// &db::Row::integer an optional number. NULL is tested first, which keeps it apart from an empty
// string or 0.
template <class T>
std::optional<T> optionalColumn(const db::Row& r, std::string_view column, T (db::Row::*get)(int) const) {
    int i = r.index(column);
    if (r.isNull(i)) return std::nullopt;
    return (r.*get)(i);
}

}  // namespace

std::string LinkStore::normalizedTarget(std::string_view target) {
    std::string out(text::trimWhitespaceAndNewlines(target));
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// The order matters: chooseNamedNote uses a candidate's place in this list as its rank, so the
// target as written beats the target with an extension added. An extension that is not a note's,
// as in "v1.2", still gets the note extensions appended.
std::vector<std::string> LinkStore::linkPathCandidates(std::string_view target) {
    std::vector<std::string> out{std::string(target)};
    if (NoteFileName::isMarkdownExtension(NoteFileName::pathExtension(target))) return out;
    for (auto extension : NoteFileName::markdownExtensions) out.push_back(std::string(target) + "." + std::string(extension));
    return out;
}

// The three keys mirror the ways chooseNamedNote can match: by file name, by full path, and by a
// path to which linkPathCandidates adds the extension. If a new kind of match is added there, it
// needs a key here, or resolveLinksNaming will miss the links that use it.
std::vector<std::string> LinkStore::targetKeysNaming(std::string_view path, std::string_view filename) {
    return {text::asciiLowercased(filename), text::asciiLowercased(path),
            text::asciiLowercased(NoteFileName::pathWithoutExtension(path))};
}

// Makes one pass over the notes, gives each match a sort key and keeps the lowest, so the order of
// `notes` does not affect which path wins.
std::optional<std::size_t> LinkStore::chooseNamedNote(std::string_view target, const std::vector<LinkCandidate>& notes) {
    const std::vector<std::string> paths = linkPathCandidates(target);
    std::vector<std::string> loweredPaths;
    for (const auto& path : paths) loweredPaths.push_back(text::asciiLowercased(path));
    const std::string loweredName = text::asciiLowercased(target);
    // Lower is better: which step and candidate path named it, a path not written exactly so, the path's length
    // in characters (for a name), the path's bytes.
    using Key = std::tuple<std::size_t, bool, std::size_t, std::string_view>;
    std::optional<std::size_t> best;
    // The key's string_view points into `notes`, which outlives it; the note must not be copied
    // into the loop, or the view would dangle.
    Key bestKey;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const LinkCandidate& note = notes[i];
        const std::string loweredPath = text::asciiLowercased(note.path);
        std::optional<Key> key;
        // False sorts before true, so a path written exactly like the candidate beats one that
        // differs in case. The length stays 0 here because it only ranks matches by name.
        for (std::size_t k = 0; k < paths.size() && !key; ++k)
            if (loweredPath == loweredPaths[k]) key = Key{k, note.path != paths[k], 0, note.path};
        // The rank paths.size() lies after every path rank: with three candidates, path matches
        // rank 0 to 2 and a name match 3, so a name never beats a path.
        if (!key && text::asciiLowercased(note.filename) == loweredName)
            key = Key{paths.size(), false, characterCount(note.path), note.path};
        // The strict comparison keeps the earlier of two equal keys, so a note that was gathered
        // twice does no harm.
        if (key && (!best || *key < bestKey)) best = i, bestKey = *key;
    }
    return best;
}

std::optional<IndexedFile> LinkStore::resolveLink(std::string_view written) const {
    const std::string target = normalizedTarget(written);
    if (target.empty()) return std::nullopt;
    std::vector<IndexedFile> files;
    const auto add = [&](const db::Row& r) { files.push_back(IndexedFile::fromRow(r)); };
    // A note can be added by its path and again by its name; the list need not be unique, since
    // chooseNamedNote only compares keys.
    for (const auto& candidate : linkPathCandidates(target))
        c_.forEach("SELECT * FROM files\nWHERE LOWER(path) = LOWER(?)", {candidate}, add);
    c_.forEach("SELECT * FROM files\nWHERE LOWER(filename) = LOWER(?)", {target}, add);
    std::vector<LinkCandidate> notes;
    notes.reserve(files.size());
    // Built in the same order as `files`, so the chosen position is valid in both lists.
    for (const auto& f : files) notes.push_back({f.id, f.path, f.filename});
    const auto chosen = chooseNamedNote(target, notes);
    return chosen ? std::optional(std::move(files[*chosen])) : std::nullopt;
}

// `sql` must select id, target_name and target_file_id in that order, as they are read by
// position. Changes are collected first and written after the last SELECT has ended, so no UPDATE
// touches `links` while a query is still stepping through it.
void LinkStore::resolveSelected(LinkTargets& targets, const std::string& sql, const std::vector<std::string>& keys) {
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> changed;
    const auto settle = [&](const db::Row& r) {
        const auto named = targets.of(r.text(1));
        const auto stored = r.isNull(2) ? std::nullopt : std::optional(r.integer(2));
        // Two empty optionals are equal, so a link that named no note and still names none is not
        // written.
        if (named != stored) changed.emplace_back(r.integer(0), named);
    };
    if (keys.empty()) c_.forEach(sql, {}, settle);
    // A link has one value of the key expression, so with distinct keys no link is selected twice.
    for (const std::string& key : keys) c_.forEach(sql, {key}, settle);
    // A link whose target no longer names a note is set back to NULL.
    for (const auto& [id, target] : changed)
        c_.execute("UPDATE links SET target_file_id = ? WHERE id = ?",
                   {target ? db::Value(*target) : db::Value(nullptr), id});
}

void LinkStore::resolveAllLinks() {
    // Without links, this avoids reading every note into memory for nothing.
    if (c_.scalarInteger("SELECT EXISTS (SELECT 1 FROM links)").value_or(0) == 0) return;
    LinkTargets targets(c_, true);
    resolveSelected(targets, "SELECT id, target_name, target_file_id FROM links", {});
}

void LinkStore::resolveLinksNaming(const std::set<std::pair<std::string, std::string>>& notes) {
    if (notes.empty()) return;
    // The set drops keys that several notes share, such as a common file name, so each is queried
    // once.
    std::set<std::string> keys;
    for (const auto& [path, filename] : notes)
        for (auto& key : targetKeysNaming(path, filename)) keys.insert(std::move(key));
    LinkTargets targets(c_, false);
    resolveSelected(targets,
                    std::string("SELECT id, target_name, target_file_id FROM links\nWHERE ") + kTargetKey + " = ?",
                    {keys.begin(), keys.end()});
}

// The maps store positions in all_, so all_ must keep its order. A list per key is needed even for
// paths, because two may differ only in letter case. nameCounts_ uses the wider case folding, so
// names that differ in a non-ASCII letter's case count as shared there while byName_ keeps them
// apart.
NamedNotes::NamedNotes(std::vector<LinkCandidate> notes) : all_(std::move(notes)) {
    for (std::size_t i = 0; i < all_.size(); ++i) {
        byPath_[text::asciiLowercased(all_[i].path)].push_back(i);
        byName_[text::asciiLowercased(all_[i].filename)].push_back(i);
        ++nameCounts_[text::caseFoldedKey(all_[i].filename)];
    }
}

// The in-memory counterpart of resolveLink: it gathers the same notes through the maps and must
// stay in step with its queries.
std::optional<std::size_t> NamedNotes::named(std::string_view written) const {
    const std::string target = LinkStore::normalizedTarget(written);
    if (target.empty()) return std::nullopt;
    std::vector<std::size_t> positions;
    const auto gather = [&](const auto& map, const std::string& key) {
        if (auto at = map.find(text::asciiLowercased(key)); at != map.end())
            positions.insert(positions.end(), at->second.begin(), at->second.end());
    };
    for (const auto& path : LinkStore::linkPathCandidates(target)) gather(byPath_, path);
    gather(byName_, target);
    std::vector<LinkCandidate> found;
    found.reserve(positions.size());
    for (std::size_t i : positions) found.push_back(all_[i]);
    const auto chosen = LinkStore::chooseNamedNote(target, found);
    // `chosen` is a position in `found`; `positions` translates it back to one in all_.
    return chosen ? std::optional(positions[*chosen]) : std::nullopt;
}

std::optional<std::string> NamedNotes::linkTargetOf(std::size_t i) const {
    const LinkCandidate& note = all_[i];
    std::vector<std::string> tried;
    const auto counted = nameCounts_.find(text::caseFoldedKey(note.filename));
    // The note itself is counted, so 1 means that its name is unique.
    if (counted == nameCounts_.end() || counted->second < 2) tried.push_back(note.filename);
    tried.emplace_back(NoteFileName::pathWithoutExtension(note.path));
    tried.push_back(note.path);
    // Each form is resolved again before it is accepted, since a path match outranks a name and
    // could lead to another note. An empty result of named() never equals i.
    for (const std::string& target : tried)
        if (isLinkTarget(sys::utf8ToUtf16(target)) && named(target) == i) return target;
    return std::nullopt;
}

// `sameName` must not be empty, as the first tied note is read below.
std::size_t NamedNotes::nearest(std::string_view fromPath, const std::vector<std::size_t>& sameName) const {
    const auto folderOf = [](std::string_view path) {
        const auto slash = path.rfind('/');
        return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    };
    // The folders two paths' folders share, counted from the vault's root.
    const auto sharedFolders = [](std::string_view a, std::string_view b) {
        // Whole folder names are compared: "work/plans" and "work/old" share 1, "work" and
        // "workshop" share 0. find() gives npos at the last folder, so both ends are capped at the
        // text's size.
        std::size_t shared = 0;
        while (!a.empty() && !b.empty()) {
            const auto endA = std::min(a.find('/'), a.size()), endB = std::min(b.find('/'), b.size());
            if (a.substr(0, endA) != b.substr(0, endB)) break;
            ++shared;
            a.remove_prefix(std::min(endA + 1, a.size()));
            b.remove_prefix(std::min(endB + 1, b.size()));
        }
        return shared;
    };
    const std::string_view from = folderOf(fromPath);
    // Nearer is lower: another folder than the mentioning note's, then fewer folders shared.
    using Key = std::pair<bool, long>;
    std::vector<std::size_t> nearestOnes;
    Key best{true, 0};
    for (std::size_t i : sameName) {
        const std::string_view folder = folderOf(all_[i].path);
        // The flag is needed beside the count: from "a/b", a note in "a/b/c" also shares two
        // folders, but its key {true, -2} sorts after {false, -2} for a note in "a/b" itself.
        const Key key{folder != from, -static_cast<long>(sharedFolders(from, folder))};
        // A nearer note empties the list and the next line adds it; an equally near one is only
        // added.
        if (nearestOnes.empty() || key < best) nearestOnes.clear(), best = key;
        if (key == best) nearestOnes.push_back(i);
    }
    std::vector<LinkCandidate> tied;
    for (std::size_t i : nearestOnes) tied.push_back(all_[i]);
    // The rule's order for a name: every tied note shares it, so the name picks by path length, then bytes.
    const auto chosen = LinkStore::chooseNamedNote(tied.front().filename, tied);
    // The first tied note matches its own name, so one is chosen; its position in `tied` is the
    // same in nearestOnes.
    return nearestOnes[chosen.value_or(0)];
}

// notes_ is declared first in the class and so is initialized first; the sizes of targets_ and
// nameOf_ are read from it after the argument has been moved away.
MentionOffers::MentionOffers(std::vector<LinkCandidate> notes)
    : notes_(std::move(notes)), targets_(notes_.all().size()), nameOf_(notes_.all().size()) {
    std::unordered_map<std::string, std::size_t> names;  // case-folded name -> place in names_
    for (std::size_t i = 0; i < notes_.all().size(); ++i) {
        const LinkCandidate& note = notes_.all()[i];
        positions_.try_emplace(note.id, i);
        targets_[i] = notes_.linkTargetOf(i);
        // The target is stored before this test, so linkTarget also answers for notes whose names
        // are too short to be searched for. Skipped notes keep an empty nameOf_.
        if (!targets_[i] || sys::graphemeCount(note.filename) < LinkStore::kShortestMentionedName) continue;
        // names_.size() is the place a new name will take; it is used only if the insertion
        // succeeds, and the next line then fills that place.
        const auto [at, isNew] = names.try_emplace(text::caseFoldedKey(note.filename), names_.size());
        if (isNew) names_.emplace_back();
        names_[at->second].push_back(i);
        nameOf_[i] = at->second;
    }
}

std::optional<std::size_t> MentionOffers::positionOf(std::int64_t fileId) const {
    const auto found = positions_.find(fileId);
    return found == positions_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::size_t> MentionOffers::nameOf(std::size_t i) const { return nameOf_[i]; }

// With several notes of one name none can be left out, because one of them may mention another;
// offeredFor sorts out the mentions that fall to their own note. Every entry of names_ holds at
// least one position, so front() is valid.
MentionOffers::Query MentionOffers::query(std::size_t name) const {
    const std::vector<std::size_t>& sharing = names_[name];
    const LinkCandidate& first = notes_.all()[sharing.front()];
    return {first.filename, sharing.size() == 1 ? first.id : 0, sharing.size()};
}

std::optional<std::size_t> MentionOffers::offeredFor(std::size_t name, const UnlinkedMention& mention) const {
    const std::size_t nearest = notes_.nearest(mention.file.path, names_[name]);
    if (notes_.all()[nearest].id == mention.file.id) return std::nullopt;
    return nearest;
}

// Leaving notes_ null is what makes of() query the database for each new target.
LinkTargets::LinkTargets(db::Connection& c, bool readEveryNote) : c_(c) {
    if (!readEveryNote) return;
    std::vector<LinkCandidate> notes;
    c.forEach("SELECT id, path, filename FROM files", {}, [&](const db::Row& r) {
        notes.push_back({r.integer(0), r.text(1), r.text(2)});
    });
    notes_ = std::make_shared<NamedNotes>(std::move(notes));
}

// "No note" is remembered as well, so a target that resolves to nothing is looked up once. The key
// is the text as written: "A\B" and "A/B" get separate entries with the same answer.
std::optional<std::int64_t> LinkTargets::of(const std::string& written) {
    auto [it, isNew] = ids_.try_emplace(written);
    if (!isNew) return it->second;
    if (!notes_) {
        const auto file = LinkStore(c_).resolveLink(written);
        return it->second = file ? std::optional(file->id) : std::nullopt;
    }
    const auto chosen = notes_->named(written);
    return it->second = chosen ? std::optional(notes_->all()[*chosen].id) : std::nullopt;
}

// Columns are read by name because l.* leaves their positions to the table's definition. The
// columns that may be NULL go through optionalColumn.
std::vector<LinkRecord> LinkStore::fetchBacklinks(std::int64_t fileId) const {
    std::vector<LinkRecord> out;
    c_.forEach(
        "SELECT l.*, f.filename AS source_filename, f.path AS source_path\nFROM links l\nJOIN files f ON "
        "l.source_file_id = f.id\nWHERE l.target_file_id = ?\nORDER BY f.filename",
        {fileId}, [&](const db::Row& r) {
            LinkRecord l;
            l.id = r.integer("id");
            l.sourceFileId = r.integer("source_file_id");
            l.targetName = r.text("target_name");
            l.targetFileId = optionalColumn(r, "target_file_id", &db::Row::integer);
            l.lineNumber = optionalColumn(r, "line_number", &db::Row::integer);
            l.displayText = optionalColumn(r, "display_text", &db::Row::text);
            l.context = optionalColumn(r, "context", &db::Row::text);
            l.sourceFilename = optionalColumn(r, "source_filename", &db::Row::text);
            l.sourcePath = optionalColumn(r, "source_path", &db::Row::text);
            out.push_back(std::move(l));
        });
    return out;
}

// The full-text query narrows the notes down, then firstMentionLine decides on the text itself.
// With `notes` at 3, up to 90 rows are read and up to 60 mentions returned; 0 counts as 1.
std::vector<UnlinkedMention> LinkStore::findUnlinkedMentions(std::string_view name, std::int64_t excluding,
                                                             std::size_t notes) const {
    std::vector<UnlinkedMention> out;
    if (sys::graphemeCount(name) < kShortestMentionedName) return out;
    const std::u16string name16 = sys::utf8ToUtf16(name);
    // Each candidate's text is looked at where SQLite holds it and decoded into one buffer for all of them: the
    // texts are long, and the Auto-Link scan asks this for every note.
    sys::Utf16Buffer buffer;
    // The quoted name is matched as one phrase, so words such as AND or OR in it are not taken as
    // FTS5 operators.
    c_.forEach(
        "SELECT f.*, files_fts.content AS raw_content\nFROM files_fts\nJOIN files f ON f.id = files_fts.rowid\nWHERE "
        "files_fts MATCH ? AND f.id != ?\nLIMIT ?",
        {text::doubleQuoted(name), excluding, static_cast<std::int64_t>(30 * std::max<std::size_t>(notes, 1))},
        [&](const db::Row& r) {
            const int column = r.index("raw_content");
            if (r.isNull(column)) return true;
            const auto bytes = r.blobView(column);
            // The view is good only until the next row is decoded into the same buffer, so the
            // line kept below is converted to a string of its own.
            const std::u16string_view content =
                sys::utf8ToUtf16({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, buffer);
            const auto found = firstMentionLine(name16, content);
            // A row without a real mention, for example one where the name stands only inside
            // links, is skipped but still counts toward the query's LIMIT.
            if (!found) return true;
            out.push_back({IndexedFile::fromRow(r), found->lineNumber,
                           std::string(text::trimWhitespace(sys::utf16ToUtf8(found->line)))});
            // Returning false ends the query once enough mentions are found.
            return out.size() < kMentionLimit * std::max<std::size_t>(notes, 1);
        });
    return out;
}

// Sorting by line and taking one row makes the earliest of several equal headings win; without a
// match the result stays empty.
std::optional<std::int64_t> LinkStore::fetchHeadingLine(std::int64_t fileId, std::string_view text) const {
    std::optional<std::int64_t> out;
    c_.forEach("SELECT line_number FROM headings\nWHERE file_id = ? AND LOWER(text) = LOWER(?)\nORDER BY "
              "line_number\nLIMIT 1",
              {fileId, text}, [&](const db::Row& r) { out = r.integer(0); });
    return out;
}

}  // namespace ombrel
