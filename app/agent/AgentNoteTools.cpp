// search_notes, get_backlinks and get_tags of the agent, in its own words.
#include "app/agent/AgentTools.h"

#include "app/platform/CoreConversions.h"
#include "core/index/VaultIndex.h"
#include "core/sys/PathUtil.h"
#include "core/sys/Text.h"
#include "core/tools/NoteLookups.h"
#include "core/tools/PageFetchGuard.h"

#include <QUuid>

#include <algorithm>

namespace ombrel::agent {
namespace {

// The pointers are borrowed: `vaults` keeps owning the indexes, so the returned list must not be
// used once those vaults are gone.
std::vector<const VaultIndex*> pointers(const Vaults& vaults) {
    std::vector<const VaultIndex*> out;
    out.reserve(vaults.size());
    for (const auto& vault : vaults) out.push_back(vault.get());
    return out;
}

// Every call makes a fresh id, so two citations of one file still differ in it. Whoever wants one
// entry per file has to compare paths, as AgentSession::mergeCitations does.
Citation citation(const std::string& path, const std::string& snippet) {
    return {QUuid::createUuid(), toQString(path), toQString(snippet)};
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Only exactly 1 keeps the bare noun: 1 gives "1 note", 0 gives "0 notes". It suits nouns whose
// plural takes a plain "s".
std::string counted(std::int64_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

std::string leadingCharacters(const std::string& text, std::size_t count) {
    // `count` is in characters, while the cut is used as a byte length for substr, so it can be
    // larger than `count` in UTF-8 text. With no cut the whole text comes back.
    const auto cut = tools::PageFetchGuard::cutAtCharacters(text, count);
    return cut ? text.substr(0, *cut) : text;
}

// ---- search_notes

std::variant<SearchRequest, ToolResult> readSearchInput(const tools::ToolInput& input) {
    auto query = input.nonEmptyText("query");
    if (!query) return ToolResult{QStringLiteral("Error: 'query' parameter required"), true, {}};
    // A fraction, a string or a negative number is no limit the model meant: the default serves.
    std::int64_t limit = input.wholeNumber("limit").value_or(kDefaultSearchLimit);
    if (limit < 0) limit = kDefaultSearchLimit;
    // Only the upper end is capped here, since negative values have already become the default.
    return SearchRequest{std::move(*query), std::min(limit, kMaxSearchLimit)};
}

std::string expansionLogLine(const std::string& query, const std::string& passage) {
    return "HyDE: " + leadingCharacters(query, 60) + " \u2192 " + leadingCharacters(passage, 80);
}

ToolResult searchNotes(const SearchRequest& request, const std::optional<std::string>& passage,
                       const Vaults& vaults) {
    // The passage's vector is tried first. Without a passage, or when no vector comes of it, the
    // query itself is used; if that fails too, gatherHits gets an empty vector. The passage never
    // replaces the query's words, which are passed on as typed.
    std::optional<EmbeddingSupport::Vector> vector;
    if (passage) vector = tools::queryVector(*passage);
    if (!vector) vector = tools::queryVector(request.query);
    const auto ranked = tools::gatherHits(pointers(vaults), request.query, vector).ranked();

    const auto total = static_cast<std::int64_t>(ranked.size());
    // `total` keeps the full number of hits while `shown` limits the list: 12 hits with a limit of
    // 5 read "Found 12 notes" with "(showing top 5)" and five entries.
    const auto shown = std::min(request.limit, total);
    if (shown == 0) return {toQString("No notes found matching " + quoted(request.query) + "."), false, {}};

    std::string text = "Found " + counted(total, "note") + " for " + quoted(request.query);
    if (request.limit < total) text += " (showing top " + std::to_string(request.limit) + ")";
    text += " \u2014 ranked by combined keyword + semantic similarity:\n\n";
    ToolResult result;
    for (std::int64_t i = 0; i < shown; ++i) {
        const auto& hit = ranked[static_cast<std::size_t>(i)].hit;
        // The snippet runs on unchanged: a chunk's further lines are not indented.
        text += "- " + hit.filename + " (" + hit.filePath + ")\n    " + hit.snippet + "\n";
        // The text names the file relative to its vault; the citation needs the vault's path in
        // front.
        result.citations.append(citation(sys::appendingPathComponent(hit.vaultPath, hit.filePath), hit.snippet));
    }
    result.text = toQString(text);
    return result;
}

// ---- get_backlinks

ToolResult getBacklinks(const tools::ToolInput& input, const Vaults& vaults) {
    const auto notePath = input.nonEmptyText("note_path");
    if (!notePath) return {QStringLiteral("Error: 'note_path' required"), true, {}};

    std::string text = "Backlinks to " + quoted(*notePath) + ":\n\n";
    ToolResult result;
    // The heading is already in `text`, so its length can't tell whether anything was listed; this
    // flag does.
    bool found = false;
    for (const auto& vault : vaults) {
        // The note is looked up in each vault separately. A vault that lacks it is skipped, and
        // several vaults that have it all add to the same answer.
        const auto target = tools::resolveNoteTarget(*vault, *notePath);
        if (!target) continue;
        for (const auto& link : vault->backlinks(target->id)) {
            if (!link.sourcePath) continue;
            const std::string name = link.sourceFilename.value_or(sys::lastPathComponent(*link.sourcePath));
            text += "- " + name;
            if (link.lineNumber) text += " (L" + std::to_string(*link.lineNumber) + ")";
            text += "\n";
            // Context is used twice: trimmed and indented in the text, and as it stands in the
            // citation. Where it is missing or empty, the source's name serves as the citation's
            // snippet.
            const bool hasContext = link.context && !link.context->empty();
            if (hasContext) text += "    " + std::string(text::trimWhitespaceAndNewlines(*link.context)) + "\n";
            result.citations.append(citation(sys::appendingPathComponent(vault->rootURL(), *link.sourcePath),
                                             hasContext ? *link.context : name));
            found = true;
        }
        const auto mentions = vault->unlinkedMentions(target->filename, target->id);
        if (!mentions.empty()) text += "\nUnlinked mentions:\n";
        for (const auto& mention : mentions) {
            text += "- " + mention.file.filename + " (L" + std::to_string(mention.lineNumber) + ")\n    " +
                    std::string(text::trimWhitespaceAndNewlines(mention.contextLine)) + "\n";
            result.citations.append(
                citation(sys::appendingPathComponent(vault->rootURL(), mention.file.path), mention.contextLine));
            found = true;
        }
    }
    // An unknown note and a note nobody links to get the same answer, and neither counts as an
    // error.
    if (!found) return {toQString("No backlinks found for " + quoted(*notePath) + "."), false, {}};
    result.text = toQString(text);
    return result;
}

// ---- get_tags

ToolResult getTags(const tools::ToolInput& input, const Vaults& vaults) {
    // A missing or empty tag is no error: the call then falls through to the list of all tags.
    if (const auto tag = input.nonEmptyText("tag")) {
        std::string text = "Files tagged #" + *tag + ":\n\n";
        ToolResult result;
        for (const auto& vault : vaults) {
            for (const auto& file : vault->files(*tag)) {
                text += "- " + file.filename + " (" + file.path + ")\n";
                result.citations.append(
                    citation(sys::appendingPathComponent(vault->rootURL(), file.path), file.filename));
            }
        }
        // Every listed file adds one citation, so an empty list means that no vault had a match.
        if (result.citations.isEmpty()) return {toQString("No files tagged #" + *tag + "."), false, {}};
        result.text = toQString(text);
        return result;
    }

    auto counts = tools::summedTagCounts(pointers(vaults));
    if (counts.empty()) return {QStringLiteral("No tags in the vault."), false, {}};
    // Most used first; equal counts by the tag's canonical form, code point by code point.
    std::vector<std::pair<std::string, TagCount>> keyed;
    keyed.reserve(counts.size());
    // The sort key is worked out once per tag here, not again in every comparison of the sort.
    for (auto& count : counts) keyed.push_back({tools::tagSortKey(count.tag), std::move(count)});
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.count != b.second.count) return a.second.count > b.second.count;
        return a.first < b.first;
    });
    // The heading counts all tags, even when the list below stops at kMaxTagLines.
    std::string text = "Tags in vault (" + std::to_string(keyed.size()) + " total):\n\n";
    for (std::size_t i = 0; i < std::min(keyed.size(), kMaxTagLines); ++i)
        text += "- #" + keyed[i].second.tag + " (" + counted(keyed[i].second.count, "note") + ")\n";
    return {toQString(text), false, {}};
}

}  // namespace ombrel::agent
