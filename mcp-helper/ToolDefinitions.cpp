// What tools/list shows of each tool: names, description texts and input schemas, in catalogue order. The
// texts are the model's only guide to when each tool fits; they are kept here, and only here, word for word.
#include "mcp-helper/ToolDefinitions.h"

namespace ombrel::mcp {

namespace {

// search_notes' description is these two texts around the vault count and paths.
constexpr std::string_view kSearchNotesBeforeVaults =
    "WHEN TO USE: The user asks anything that might be in their personal notes (\"what did I write about X\", \"find my note on Y\", \"do I have anything on Z\"). Use proactively before answering from general knowledge — their notes are the source of truth for THEIR work and history.\n\n"
    "WHAT IT DOES: Hybrid keyword (BM25) + semantic (vector) search across ";
// Opens with the full stop that ends the sentence the first text leaves open, because the vault
// paths come straight before it. Edit the two texts together: the first ends in "across " with its
// trailing space, ready for the number.
constexpr std::string_view kSearchNotesAfterVaults =
    ". Catches paraphrases — a query \"reactor safety\" finds notes about \"containment failures\" even though the words differ. Returns ranked file matches with excerpts.\n\n"
    "DON'T USE FOR: General web search. Reading a specific note when you already know the path.\n\n"
    "EXAMPLE INPUTS: {\"query\": \"thorium fuel cycle\"}, {\"query\": \"what should I work on next\", \"limit\": 5}";

}  // namespace

// Change kToolCount together with the entries: too many do not compile, but too few compile and
// leave empty definitions at the end, whose empty schema ToolCatalogue::list cannot parse. The
// schemas need the "json" delimiter of their raw strings: the text "(default 20)" is followed by a
// quote, and in a plain raw string that bracket and quote would end the literal there. That 20
// repeats SearchTools::kDefaultLimit by hand, so the two must change together. The views point at
// string literals, which live as long as the process, so copies of an entry stay valid.
const std::array<ToolDefinition, kToolCount> kToolDefinitions = {{
    {"search_notes", "",
     R"json({"type":"object","properties":{"query":{"type":"string","description":"Search query. Supports quoted phrases for exact match."},"limit":{"type":"integer","description":"Max results to return (default 20)"}},"required":["query"]})json"},
    {"get_backlinks",
     "WHEN TO USE: User wants to know what OTHER notes reference a specific note (\"what links to my Thorium note\", \"show me notes mentioning Project X\", \"what's connected to this\").\n\n"
     "WHAT IT DOES: Returns explicit [[wiki-link]] references AND unlinked text mentions — places the note's name appears but isn't yet linked. Useful for discovering missing connections.\n\n"
     "DON'T USE FOR: General topic search (use search_notes). Tag lookup (use get_tags).\n\n"
     "EXAMPLE INPUTS: {\"note_path\": \"Thorium\"}, {\"note_path\": \"projects/ombrel.md\"}",
     R"json({"type":"object","properties":{"note_path":{"type":"string","description":"Note filename (e.g. 'My Note'), relative path within a vault (e.g. 'folder/My Note.md') or absolute path"}},"required":["note_path"]})json"},
    {"get_tags",
     "WHEN TO USE: User asks about their tag system (\"what tags do I have\", \"everything tagged #journal\", \"how do I organize my notes\").\n\n"
     "WHAT IT DOES: Two modes. Omit the tag arg → list all tags with file counts. Pass a tag → list files with that tag. Tags come from both inline #hashtags and YAML frontmatter.\n\n"
     "DON'T USE FOR: Searching note content (use search_notes).\n\n"
     "EXAMPLE INPUTS: {} (lists all), {\"tag\": \"journal\"} (files tagged #journal)",
     R"json({"type":"object","properties":{"tag":{"type":"string","description":"Specific tag to look up (without # prefix). Omit to list all tags."}}})json"},
    {"apply_edit",
     "WHEN TO USE: User asks to rewrite, restructure, refactor, or modify an existing note (\"rewrite paragraph 3\", \"fix typos\", \"split this note\", \"translate this section\").\n\n"
     "WHAT IT DOES: Proposes replacing the FULL content of a file. User reviews as a colored diff in the Ombrel editor and accepts (Ctrl+Return) or rejects (Ctrl+Backspace). NEVER auto-applies.\n\n"
     "CRITICAL: Pass the entire new content — not a diff or patch. Read the file first (resources/read or search_notes) so your replacement is informed.\n\n"
     "DON'T USE FOR: Creating new files (use create_note).",
     R"json({"type":"object","properties":{"path":{"type":"string","description":"Absolute filesystem path to the existing note (must be inside one of the open vaults), or its path relative to its vault"},"new_content":{"type":"string","description":"Full new content of the file after the edit"}},"required":["path","new_content"]})json"},
    {"create_note",
     "WHEN TO USE: User explicitly asks to save / capture / create a new note (\"save this article\", \"make a note about X\", \"store these thoughts\"). Common chain: fetch_url → create_note for article clipping.\n\n"
     "WHAT IT DOES: Proposes creating a Markdown file. User accepts via diff before anything is written.\n\n"
     "PATH RULES: Absolute path inside an open vault, ending in .md, descriptive filename (not 'untitled'). For clipped articles include YAML frontmatter: --- title: …, source: <URL>, captured: <ISO date> ---\n\n"
     "DON'T USE FOR: Overwriting an existing note (use apply_edit). Saving without user asking.",
     R"json({"type":"object","properties":{"path":{"type":"string","description":"Absolute filesystem path for the new note (must be inside one of the open vaults)"},"content":{"type":"string","description":"Full content of the new note"}},"required":["path","content"]})json"},
    {"delete_note",
     "WHEN TO USE: User explicitly asks to delete / remove / trash a note. Be conservative — confirm intent in conversation first if there's any ambiguity. User must accept the deletion via diff before any file is removed.\n\n"
     "DON'T USE FOR: Cleaning up notes proactively. Deleting notes the user hasn't explicitly named.",
     R"json({"type":"object","properties":{"path":{"type":"string","description":"Absolute filesystem path to the note to delete (must be inside one of the open vaults), or its path relative to its vault"}},"required":["path"]})json"},
    {"fetch_url",
     "WHEN TO USE: User has explicitly shared a URL in their message (\"save this: …\", \"read this article: …\", \"summarize: <URL>\"). Use ONLY when a URL appears in the user's request.\n\n"
     "WHAT IT DOES: Fetches the page via Jina Reader, strips nav/ads/footers, returns clean Markdown plus title and source URL. To save the result as a note, chain into create_note.\n\n"
     "DON'T USE FOR: General web search (no tool for that). URLs you've invented. Fetching the same URL multiple times in one turn.\n\n"
     "EXAMPLE INPUTS: {\"url\": \"https://en.wikipedia.org/wiki/Thorium\"}",
     R"json({"type":"object","properties":{"url":{"type":"string","description":"The full URL to fetch, including https://"}},"required":["url"]})json"},
}};

// Completes the sentence the two constants share. Given 2 and the text "A, B", the middle reads
// "across 2 vault(s): A, B. Catches paraphrases". Neither argument is checked, so 0 and an empty
// text would give "across 0 vault(s): . Catches paraphrases". The result holds copies of
// everything, so vaultPathsText has to stay valid only during the call.
std::string searchNotesDescription(std::size_t vaultCount, std::string_view vaultPathsText) {
    // Copied into a string because a view cannot be appended to; the conversion from string_view
    // is explicit, hence the parentheses instead of an equals sign.
    std::string description(kSearchNotesBeforeVaults);
    // The conversion to text is needed: appending the number itself would pick the overload for a
    // single char, so 2 would go in as the control character with that code.
    description += std::to_string(vaultCount);
    // The "(s)" serves one vault and several alike, so the count needs no case of its own; the
    // leading space parts the word from the digits.
    description += " vault(s): ";
    // Goes in unescaped. ToolCatalogue::list stores the whole description as a JSON string value,
    // and the JSON library escapes quotes and backslashes when the reply is serialized; escaping
    // them here as well would show the model doubled backslashes.
    description += vaultPathsText;
    description += kSearchNotesAfterVaults;
    return description;
}

}  // namespace ombrel::mcp
