/*
 * Answers the searching tools with formatted text built from the open vaults' indexes. searchNotes
 * ranks hits from all vaults together, getBacklinks reports on the first vault that knows the
 * note, and getTags lists either the files with one tag or all tags with their counts. Missing
 * required arguments give a tool error, while an unusable optional one is replaced and explained
 * in a note at the end of the reply.
 */
#include "mcp-helper/SearchTools.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/index/KeywordSearch.h"
#include "core/tools/NoteLookups.h"
#include "mcp-helper/ToolReply.h"

namespace ombrel::mcp {

// With two or more vaults a relative path could belong to several, so the root goes in front:
// "a.md" in "/v" shows as "/v/a.md". With a single vault it stays "a.md".
std::string SearchTools::displayPath(const std::string& vaultPath, const std::string& filePath) const {
    return vaults_.size() >= 2 ? vaultPath + "/" + filePath : filePath;
}

Json SearchTools::searchNotes(const ToolArguments& arguments) const {
    const auto query = arguments.nonEmptyText("query");
    if (!query) return toolError(textArgumentError(arguments, "query", "Error: 'query' parameter is required"));
    const auto givenLimit = arguments.integer("limit");
    const std::int64_t limit = givenLimit.value_or(kDefaultLimit);
    // Must come before the cast below, which would turn a negative limit into a huge unsigned one.
    if (limit < 1) return toolError("Error: 'limit' must be greater than 0");
    // A limit above kMaxLimit is lowered here; the heading then tells how many files are shown if
    // there are more.
    const auto shown = static_cast<std::size_t>(std::min(limit, kMaxLimit));
    // A limit that is not read as given is no error: the reply says what was used instead, and why.
    std::string limitNote;
    // The order matters: the first case has no number at all, the other two have one that was
    // changed in reading. Those two report shown, the number after the cap, as that is what the
    // reply really uses.
    if (!givenLimit && arguments.present("limit"))
        limitNote = "must be a number, so the default " + std::to_string(kDefaultLimit) + " was used.";
    else if (givenLimit && !arguments.wholeNumber("limit"))
        limitNote = "must be a whole number, so " + std::to_string(shown) + " was used.";
    else if (givenLimit && !arguments.exactInteger("limit"))
        limitNote = "is out of range, so " + std::to_string(shown) + " was used.";
    // Up to here the note is only the end of a sentence. It stays empty when the limit was fine,
    // so both replies below can append it unconditionally.
    if (!limitNote.empty()) limitNote = "\n\nNote: 'limit' " + limitNote;
    // Refused before any vault is searched. A query for which groupedQuery gives no value passes
    // this check and still goes to gatherHits.
    if (const auto keywords = KeywordSearch::groupedQuery(*query);
        keywords && keywords->terms.size() > KeywordSearch::kMaxQueryParts)
        return toolError("Error: 'query' holds more than " + std::to_string(KeywordSearch::kMaxQueryParts) +
                         " distinct words and phrases");

    // The query's vector is supplied through a callback, which gives nullopt when semanticSearch_
    // is off. The callback holds references to locals, so it must not be kept beyond this call.
    const auto ranked = tools::gatherHits(vaults_.list(), *query, [&]() -> std::optional<EmbeddingSupport::Vector> {
                            return semanticSearch_ ? tools::queryVector(*query) : std::nullopt;
                        }).ranked();
    if (ranked.empty()) return toolReply("No results found for: " + *query + limitNote);
    std::string text = "Found " + std::to_string(ranked.size()) + " file(s) for \"" + *query +
                       "\" (hybrid keyword + semantic)";
    // With 12 ranked files and a limit of 5 the heading says 12 found, showing first 5; with a
    // limit of 20 this part is left out.
    if (shown < ranked.size()) text += " (showing first " + std::to_string(shown) + ")";
    text += "\n";
    for (std::size_t i = 0; i < std::min(shown, ranked.size()); ++i) {
        const auto& hit = ranked[i].hit;
        text += "\n## " + displayPath(hit.vaultPath, hit.filePath);
        if (hit.matchesFilename) text += " (filename match)";
        text += "\n";
        // A hit without a line number gets the bare "- " before its snippet.
        text += hit.lineNumber ? "- Line " + std::to_string(*hit.lineNumber) + ": " : "- ";
        text += hit.snippet + "\n";
    }
    return toolReply(text + limitNote);
}

Json SearchTools::getBacklinks(const ToolArguments& arguments) const {
    const auto notePath = arguments.nonEmptyText("note_path");
    if (!notePath)
        return toolError(textArgumentError(arguments, "note_path", "Error: 'note_path' parameter is required"));

    for (std::size_t i = 0; i < vaults_.size(); ++i) {
        const VaultIndex& index = vaults_.index(i);
        const auto note = tools::resolveNoteTarget(index, *notePath);
        // Vaults are tried in order and the first match returns, so a note of the same name in a
        // later vault is not reported.
        if (!note) continue;

        const auto backlinks = index.backlinks(note->id);
        const auto mentions = index.unlinkedMentions(note->filename, note->id);
        std::string text = "# Backlinks for: " + displayPath(vaults_.rootPath(i), note->path) + "\n";
        text += "\n## Linked Mentions (" + std::to_string(backlinks.size()) + ")\n";
        for (const auto& link : backlinks) {
            // Falls back from the source's path to its file name, then to "unknown", so a link
            // with neither still gets its row and the count above stays right.
            text += "- " + link.sourcePath.value_or(link.sourceFilename.value_or("unknown"));
            if (link.lineNumber) text += " (line " + std::to_string(*link.lineNumber) + ")";
            text += "\n";
        }
        if (backlinks.empty()) text += "No notes link to this file via [[wiki-links]].\n";
        text += "\n## Unlinked Mentions (" + std::to_string(mentions.size()) + ")\n";
        for (const auto& mention : mentions)
            text += "- " + mention.file.path + " (line " + std::to_string(mention.lineNumber) +
                    "): " + mention.contextLine + "\n";
        if (mentions.empty()) text += "No unlinked text mentions found.\n";
        return toolReply(text);
    }
    return toolError("Note not found: " + *notePath +
                     "\nMake sure the note exists and has been indexed by Ombrel."
                     "\n'note_path' takes a note's name, its path relative to its vault, or its absolute path.");
}

Json SearchTools::getTags(const ToolArguments& arguments) const {
    // Without a usable tag control falls through to the list of all tags.
    if (const auto tag = arguments.nonEmptyText("tag")) {
        std::string lines;
        std::size_t count = 0;
        for (std::size_t i = 0; i < vaults_.size(); ++i) {
            for (const auto& file : vaults_.index(i).files(*tag)) {
                lines += "- " + displayPath(vaults_.rootPath(i), file.path) + "\n";
                ++count;
            }
        }
        // The count covers all vaults, so this reply means that none of them has the tag.
        if (count == 0) return toolReply("No files found with tag #" + *tag);
        return toolReply("## Files tagged #" + *tag + " (" + std::to_string(count) + " file(s))\n" + lines);
    }

    // A tag of another kind is no error: all tags are listed, and the reply says why.
    const std::string tagNote = arguments.given("tag") && !arguments.text("tag")
                                    ? "\n\nNote: 'tag' must be a string, so all tags are listed."
                                    : "";
    auto counts = tools::summedTagCounts(vaults_.list());
    if (counts.empty()) return toolReply("No tags found in the vault." + tagNote);
    // In code point order of the tags' canonical (NFC) forms.
    std::vector<std::pair<std::string, std::pair<std::string, std::int64_t>>> sorted;
    // A braced list is evaluated left to right, so the sort key is made from the tag before the
    // tag is moved from.
    for (auto& [tag, count] : counts) sorted.push_back({tools::tagSortKey(tag), {std::move(tag), count}});
    // Pairs compare by key first; tags with equal keys are then ordered by their own text, which
    // keeps the output stable.
    std::sort(sorted.begin(), sorted.end());
    std::string text = "## All Tags (" + std::to_string(sorted.size()) + " tag(s))\n";
    for (const auto& [key, entry] : sorted)
        text += "- #" + entry.first + " (" + std::to_string(entry.second) + " file(s))\n";
    return toolReply(text + tagNote);
}

}  // namespace ombrel::mcp
