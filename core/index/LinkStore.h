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
#include <optional>
#include <string>
#include <string_view>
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

class LinkStore {
public:
    // At most this many mentions per question, one per note.
    static constexpr std::size_t kMentionLimit = 20;

    explicit LinkStore(db::Connection& c) : c_(c) {}

    // A target as links are resolved: white space and line breaks trimmed, backslashes made "/". Pure.
    static std::string normalizedTarget(std::string_view target);
    // The paths tried for a target with a folder part: itself, plus each note extension when it has none. Pure.
    static std::vector<std::string> linkPathCandidates(std::string_view target);

    // The note a wiki-link target names: a path (with or without a note extension, letter case ignored) when it
    // holds "/", otherwise, or when no path matches, the note of that file name with the shortest path. None
    // for a blank target, without a statement.
    std::optional<IndexedFile> resolveLink(std::string_view target) const;
    // The links the last pass resolved to the note, one per occurrence, ordered by the source's file name.
    std::vector<LinkRecord> fetchBacklinks(std::int64_t fileId) const;
    // Up to kMentionLimit notes other than `excluding` whose text mentions `name` (firstMention: a whole word,
    // case ignored, outside links, code, math, markup, URLs, tags and the front matter), with the line of the
    // first mention of each; at most 30 notes are read. Empty, without a statement, for a name of fewer than
    // three characters.
    std::vector<UnlinkedMention> findUnlinkedMentions(std::string_view name, std::int64_t excluding) const;
    // The line of the note's first heading equal to `text` under SQLite's LOWER (`text` as given, not trimmed).
    std::optional<std::int64_t> fetchHeadingLine(std::int64_t fileId, std::string_view text) const;

private:
    db::Connection& c_;
};

}  // namespace ombrel
