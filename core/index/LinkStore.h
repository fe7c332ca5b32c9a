// The link questions of a vault index over what the indexing pass stored (tables `links`, `headings` and the
// full text): which note a wiki-link target names, which notes link to a note, where a note's name occurs in
// other notes outside a link, and on which line a heading stands.
//
// A store borrows the connection of one block of the vault index (VaultIndex::read or write) and lives no
// longer than the block; it owns nothing. It is used only on the thread that runs the block.
// Failure: every function raises the database's error (db::DbError) when a statement fails and logs nothing;
// none or an empty list means that nothing matched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/index/IndexedFile.h"

namespace ombrel::db {
class Connection;
}

namespace ombrel {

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

// A note whose text names another note outside a wiki-link.
struct UnlinkedMention {
    IndexedFile file;
    std::int64_t lineNumber = 0;
    std::string contextLine;  // the whole line, spaces and tabs trimmed
    friend bool operator==(const UnlinkedMention&, const UnlinkedMention&) = default;
};

// A note as link resolution sees it.
struct LinkCandidate {
    std::int64_t id = 0;
    std::string path;
    std::string filename;
};

class LinkTargets;

// The notes of a vault as link resolution looks them up, by path and by name (ASCII letters lowered, as SQLite's
// LOWER does), for questions about many notes at once. Pure; safe to share between threads once made.
class NamedNotes {
public:
    explicit NamedNotes(std::vector<LinkCandidate> notes);
    const std::vector<LinkCandidate>& all() const { return all_; }
    // The position of the note a target names (LinkStore::chooseNamedNote over every note), none when none.
    std::optional<std::size_t> named(std::string_view target) const;
    // What a new link to the note at `i` writes between "[[" and "]]": its name while no other note shares it
    // (case ignored under full folding), else its path without the extension, else its whole path; the first of
    // these that a link can hold (isLinkTarget) and that names this note. None when no link can reach it.
    std::optional<std::string> linkTargetOf(std::size_t i) const;
    // Of the notes at `sameName` (positions of notes of one name), the one nearest the note at `fromPath`: one in
    // its own folder, else the one whose folder shares the longest run of folders with it; chooseNamedNote's
    // order (shortest path, then the path's bytes) breaks ties.
    std::size_t nearest(std::string_view fromPath, const std::vector<std::size_t>& sameName) const;

private:
    std::vector<LinkCandidate> all_;
    std::unordered_map<std::string, std::vector<std::size_t>> byPath_, byName_;  // ASCII-lowered -> positions
    std::unordered_map<std::string, int> nameCounts_;                            // case-folded name -> notes
};

// Which notes of a vault have their mentions offered for linking, what the link writes and to which note a mention
// goes: the one rule of Auto-Link and the backlinks panel. A note's mentions are offered when its name is long
// enough to be searched for (LinkStore::kShortestMentionedName) and a link can reach it (NamedNotes::linkTargetOf,
// which is what the link writes). The offered notes of one name (case ignored under full folding) are asked about
// together, and each mention found goes to the nearest of them (NamedNotes::nearest), so it is listed once; one
// whose nearest note is the mentioning note itself goes to none. Pure; safe to share between threads once made.
class MentionOffers {
public:
    // The question for one name's mentions (LinkStore::findUnlinkedMentions): the name, the note to leave out (0,
    // none, when several notes share the name) and how many notes share it.
    struct Query {
        std::string name;
        std::int64_t excluding = 0;
        std::size_t sharing = 1;
    };

    explicit MentionOffers(std::vector<LinkCandidate> notes);
    const NamedNotes& notes() const { return notes_; }
    // What a link to the note at `i` writes (NamedNotes::linkTargetOf); none when no link can reach it.
    const std::optional<std::string>& linkTarget(std::size_t i) const { return targets_[i]; }
    // The offered names in the order of their first notes: the positions of each one's notes, in list order.
    const std::vector<std::vector<std::size_t>>& names() const { return names_; }
    // The position of the note with that id; none when no note has it.
    std::optional<std::size_t> positionOf(std::int64_t fileId) const;
    // The offered name the note at `i` belongs to; none when its mentions are not offered.
    std::optional<std::size_t> nameOf(std::size_t i) const;
    Query query(std::size_t name) const;
    // The note (a position) that a mention found by the query of `name` is offered for; none when that is the
    // mentioning note itself.
    std::optional<std::size_t> offeredFor(std::size_t name, const UnlinkedMention& mention) const;

private:
    NamedNotes notes_;
    std::vector<std::optional<std::string>> targets_;
    std::vector<std::vector<std::size_t>> names_;
    std::vector<std::optional<std::size_t>> nameOf_;  // by position
    std::unordered_map<std::int64_t, std::size_t> positions_;
};

class LinkStore {
public:
    // At most this many mentions per question, one per note.
    static constexpr std::size_t kMentionLimit = 20;
    // Names shorter than this (user-perceived characters) are not searched for as mentions.
    static constexpr std::size_t kShortestMentionedName = 3;
    // The expression of a link's target under which the targets that may name a note are looked up (the index
    // idx_links_target_key): backslashes made "/", then SQLite's LOWER. Targets are stored trimmed.
    static constexpr const char* kTargetKey = "LOWER(REPLACE(target_name, '\\', '/'))";

    explicit LinkStore(db::Connection& c) : c_(c) {}

    // A target as links are resolved: white space and line breaks trimmed, backslashes made "/". Pure.
    static std::string normalizedTarget(std::string_view target);
    // The paths tried for a normalized target: itself, plus itself with each note extension (in the order of
    // NoteFileName::markdownExtensions) when its own extension is none of them. Pure.
    static std::vector<std::string> linkPathCandidates(std::string_view target);
    // The lookup keys (kTargetKey's form) of the targets that may name a note at `path` with file name
    // `filename`: its name, its path, and its path without the extension. Pure.
    static std::vector<std::string> targetKeysNaming(std::string_view path, std::string_view filename);

    // The one rule for which note a wiki-link target names, wherever a link is followed or stored, whatever
    // order the notes were indexed in. Letter case is compared as SQLite's LOWER does (ASCII only).
    //  1. The note at the target's path (the target itself, else with a note extension added, candidates in
    //     linkPathCandidates' order); among notes whose paths differ only in case, the one written exactly so,
    //     else the first path in byte order.
    //  2. Otherwise the note whose file name is the target: the shortest path (in characters), then the first
    //     in byte order.
    // `notes` may hold any notes; the chosen one's position among them, none when no note is named. Pure.
    static std::optional<std::size_t> chooseNamedNote(std::string_view normalizedTarget,
                                                      const std::vector<LinkCandidate>& notes);

    // The note a wiki-link target names (chooseNamedNote over the notes whose path or name can match). None for
    // a blank target, without a statement.
    std::optional<IndexedFile> resolveLink(std::string_view target) const;
    // Sets every stored link's target by the rule above, writing only the links whose target changes. Raises.
    void resolveAllLinks();
    // The same for the links whose target may name one of the notes, given as (path, file name): found through
    // their target keys, for the notes that came or went.
    void resolveLinksNaming(const std::set<std::pair<std::string, std::string>>& notes);
    // The links the last pass resolved to the note, one per occurrence, ordered by the source's file name.
    std::vector<LinkRecord> fetchBacklinks(std::int64_t fileId) const;
    // Up to kMentionLimit notes other than `excluding` whose text mentions `name` (firstMention: a whole word,
    // case ignored, outside links, code, math, markup, URLs, tags and the front matter), with the line of the
    // first mention of each; at most 30 notes are read. Empty, without a statement, for a name shorter than
    // kShortestMentionedName.
    // `notes` notes sharing the name widen both bounds that many times (the mentions are then shared out
    // among them); `excluding` below 1 leaves no note out.
    std::vector<UnlinkedMention> findUnlinkedMentions(std::string_view name, std::int64_t excluding,
                                                      std::size_t notes = 1) const;
    // The line of the note's first heading equal to `text` under SQLite's LOWER (`text` as given, not trimmed).
    std::optional<std::int64_t> fetchHeadingLine(std::int64_t fileId, std::string_view text) const;

private:
    // Resolves again the links that `sql` selects (id, target_name, target_file_id) with `keys`, one run each.
    void resolveSelected(LinkTargets& targets, const std::string& sql, const std::vector<std::string>& keys);

    db::Connection& c_;
};

// The note each link target names (LinkStore's rule), worked out once per distinct target text: by a few
// index lookups each, or, when the targets are many next to the notes, from every note read once. Borrows the
// connection of one block; the notes must not change while it is used.
class LinkTargets {
public:
    LinkTargets(db::Connection& c, bool readEveryNote);
    std::optional<std::int64_t> of(const std::string& target);

private:
    db::Connection& c_;
    std::shared_ptr<const NamedNotes> notes_;  // every note, when read
    std::unordered_map<std::string, std::optional<std::int64_t>> ids_;
};

}  // namespace ombrel
