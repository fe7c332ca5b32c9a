// The agent's tool catalogue: what the model is told of each tool, in the order it is told. The descriptions are
// the model's only guide to when a tool fits; they are kept here, and only here, word for word (the tests hold
// golden copies).
#include "app/agent/ChatToolExecutor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <span>
#include <vector>

namespace ombrel {
namespace {

// search_notes
const char* const kSearchNotesParagraphs[] = {
    R"txt(WHEN TO USE: The user asks anything that might be in their personal notes ("what did I write about X", "find my note on Y", "do I have anything on Z", "what are my thoughts on…", "remind me what I said about…"). Use proactively before answering from general knowledge — their notes are the source of truth for THEIR work, thoughts, and history.)txt",
    R"txt(WHAT IT DOES: Hybrid keyword (BM25) + semantic (vector) search. Catches paraphrases — a query "reactor safety" will find notes about "containment failures" even though the words differ. Returns ranked file matches with excerpts you should cite by filename.)txt",
    R"txt(DON'T USE FOR: General web search (use fetch_url with a URL), reading a specific note when you already know its path (use resources/read or just describe the path).)txt",
    R"txt(EXAMPLE INPUTS: {"query": "thorium fuel cycle"}, {"query": "what should I work on next", "limit": 5})txt",
};

// get_backlinks
const char* const kGetBacklinksParagraphs[] = {
    R"txt(WHEN TO USE: The user wants to know what OTHER notes reference a specific note ("what links to my Thorium note", "show me notes that mention Project X", "who's talked about this in my vault").)txt",
    R"txt(WHAT IT DOES: Returns both explicit wiki-link references ([[Note Name]]) and unlinked text mentions — places the note name appears but isn't yet linked. Useful for discovering missing connections.)txt",
    R"txt(DON'T USE FOR: General topic search (use search_notes). Looking up tag membership (use get_tags).)txt",
    R"txt(EXAMPLE INPUTS: {"note_path": "Thorium"}, {"note_path": "projects/ombrel.md"})txt",
};

// get_tags
const char* const kGetTagsParagraphs[] = {
    R"txt(WHEN TO USE: User asks about their tag system ("what tags do I have", "show me everything tagged #journal", "how do I organize my notes"). Two modes: omit the tag arg to LIST ALL tags with file counts; pass a tag to LIST FILES with that tag.)txt",
    R"txt(DON'T USE FOR: Searching note content (use search_notes). Tags only show metadata.)txt",
    R"txt(EXAMPLE INPUTS: {} (lists all tags), {"tag": "journal"} (files with #journal))txt",
};

// fetch_url
const char* const kFetchUrlParagraphs[] = {
    R"txt(WHEN TO USE: The user has explicitly shared a URL ("save this: …", "read this article: …", "summarize this page: …", "what does this say: <URL>"). Use ONLY when a URL appears in the user's message. Never search the web on your own.)txt",
    R"txt(WHAT IT DOES: Fetches the page, strips navigation/ads/footers via Jina Reader, returns clean Markdown of the article body + title + source URL. The content comes back to you — to save it as a note, follow up with create_note.)txt",
    R"txt(DON'T USE FOR: General web search (no tool for that yet — say so if asked). URLs you imagine might exist. Fetching the same URL repeatedly.)txt",
    R"txt(EXAMPLE INPUTS: {"url": "https://en.wikipedia.org/wiki/Thorium"})txt",
};

// create_note
const char* const kCreateNoteParagraphs[] = {
    R"txt(WHEN TO USE: User explicitly asks to save, capture, or create a new note ("save this", "make a note about X", "clip this article", "store these thoughts as a file"). Common chained pattern: fetch_url → create_note to save an article.)txt",
    R"txt(WHAT IT DOES: Proposes creating a Markdown file. The user reviews as a diff and must explicitly accept (Ctrl+Return) before any file is created. NEVER auto-creates.)txt",
    R"txt(PATH RULES: Must be an absolute path inside an open vault. Must end in .md. Use a descriptive filename (kebab-case or natural language; avoid 'untitled'). For clipped articles, include YAML frontmatter at top with title / source URL / captured date.)txt",
    R"txt(DON'T USE FOR: Overwriting an existing note (use apply_edit). Saving without user asking.)txt",
    R"txt(EXAMPLE INPUTS: {"path": "/home/alex/Vault/Thorium-MSR-overview.md", "content": "---\ntitle: ..."})txt",
};

// apply_edit
const char* const kApplyEditParagraphs[] = {
    R"txt(WHEN TO USE: User asks to rewrite, restructure, refactor, or modify an existing note ("rewrite paragraph 3 of my Thorium note", "fix the typos in today's journal", "split this note into two", "translate this to German"). The user reviews the change as a diff and must accept.)txt",
    R"txt(WHAT IT DOES: Proposes replacing the FULL content of a file. Pass the entire new content (not a diff or patch). The user sees a colored line-by-line diff in the editor and accepts (Ctrl+Return) or rejects (Ctrl+Backspace).)txt",
    R"txt(DON'T USE FOR: Creating new files (use create_note). Editing files you haven't read first — always search_notes or resources/read the file before proposing changes.)txt",
    R"txt(EXAMPLE INPUTS: {"path": "/home/alex/Vault/Thorium.md", "new_content": "# Thorium\n\nUpdated..."})txt",
};

// delete_note
const char* const kDeleteNoteParagraphs[] = {
    R"txt(WHEN TO USE: User explicitly asks to delete, remove, or trash a note ("delete the test file I made", "remove my old draft about X"). Be conservative — confirm intent in the conversation before calling this if there's any ambiguity.)txt",
    R"txt(WHAT IT DOES: Proposes deleting a file. User must accept via diff-approval before anything is removed. NEVER auto-deletes.)txt",
    R"txt(DON'T USE FOR: Cleaning up notes proactively. Deleting notes the user hasn't named.)txt",
};

// One input field of a tool, written by schema() as one member of "properties". The catalogue
// fills it by position and its three members have the same type, so swapping two of them still
// compiles and only shows in the JSON the model gets.
struct Property {
    // Becomes the key under "properties". It has to be unique within its tool, because inserting
    // the same key again replaces the earlier field, and it has to match the spelling used in
    // Entry::required, since nothing here compares the two.
    const char* name;
    // The JSON Schema type word, copied unchecked; the table uses "string" and "integer".
    const char* type;
    // Plain guidance for the model: limits named in it are not turned into schema constraints. The
    // "default 10, max 50" of search_notes repeats kDefaultSearchLimit and kMaxSearchLimit in
    // AgentTools.h, so a change there needs the same change in this wording.
    const char* description;
};

// One row of the catalogue, again filled by position. It owns its two vectors but only points at
// the texts, which are string literals and arrays of static lifetime, so a row can be built and
// dropped freely.
struct Entry {
    const char* name;
    // A view of one of the paragraph arrays above. Its length comes from the array type, so adding
    // or removing a paragraph needs no count changed.
    std::span<const char* const> paragraphs;
    // The order here is for the reader only: QJsonObject keeps its keys sorted, so create_note,
    // listed as path then content, is sent with content first.
    std::vector<Property> properties;
    // get_tags has no "required" member at all.
    std::optional<std::vector<const char*>> required;
};

// The paragraphs joined by one empty line, with no line feed at the end.
QString description(std::span<const char* const> paragraphs) {
    // The paragraphs hold characters outside ASCII, such as dashes, arrows and ellipses, so they
    // have to be decoded as UTF-8; a Latin-1 conversion would garble what the model reads.
    QStringList texts;
    for (const char* paragraph : paragraphs) texts << QString::fromUtf8(paragraph);
    // join() puts the separator between elements only. The four paragraphs of search_notes get
    // three separators, the three of get_tags get two, a single paragraph would get none, and an
    // empty span would give an empty string.
    return texts.join(QStringLiteral("\n\n"));
}

// {"type":"object","properties":{...},"required":[...]}, compact.
QByteArray schema(const std::vector<Property>& properties, const std::optional<std::vector<const char*>>& required) {
    QJsonObject propertyObjects;
    // Filled completely before the outer object is made: QJsonObject stores values, not
    // references, so a field inserted into propertyObjects after that point would be missing from
    // the result.
    for (const Property& p : properties)
        propertyObjects.insert(QString::fromUtf8(p.name), QJsonObject{{"type", QString::fromUtf8(p.type)},
                                                                      {"description", QString::fromUtf8(p.description)}});
    QJsonObject object{{"type", "object"}, {"properties", propertyObjects}};
    // Tests whether a list was given, not whether it has names. With std::nullopt, as for
    // get_tags, the member is left out and the schema has just "properties" and "type"; an empty
    // vector would instead write "required":[].
    if (required) {
        // Unlike the object's keys, an array keeps its order, so create_note's list goes out as
        // path, content, just as the row has it.
        QJsonArray names;
        for (const char* name : *required) names.append(QString::fromUtf8(name));
        object.insert("required", names);
    }
    // UTF-8 without added spaces or line feeds. With the keys sorted, the same table gives the
    // same bytes on each call, in the order "properties", "required", "type" on the outer level
    // and "description", "type" within a field.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

// Turns the table into definitions, one per row and in row order. The list is built afresh on each
// call and no state is shared between calls, so a caller may change its copy without affecting the
// next one.
QList<ToolDefinition> ChatToolExecutor::toolDefinitions() {
    // The order of the rows is the order the model sees, so moving one changes the request. In the
    // last column the outer braces make the optional and the inner ones the list of names.
    const Entry entries[] = {
        {"search_notes",
         std::span(kSearchNotesParagraphs),
         {{"query", "string",
           "Natural-language query. Phrase as a topic or question. Semantic search picks up paraphrases."},
          {"limit", "integer", "Max results (default 10, max 50). Use 3-5 for focused queries."}},
         {{"query"}}},
        {"get_backlinks",
         std::span(kGetBacklinksParagraphs),
         {{"note_path", "string",
           "Note filename without extension (e.g. 'Thorium'), or relative vault path (e.g. 'projects/ombrel.md')."}},
         {{"note_path"}}},
        {"get_tags",
         std::span(kGetTagsParagraphs),
         {{"tag", "string", "Tag name without the # prefix (e.g. 'journal' not '#journal'). Omit to list all tags."}},
         std::nullopt},
        {"fetch_url",
         std::span(kFetchUrlParagraphs),
         {{"url", "string", "Full URL including https://. Must be a real URL the user shared."}},
         {{"url"}}},
        {"create_note",
         std::span(kCreateNoteParagraphs),
         {{"path", "string",
           "Absolute filesystem path inside an open vault, ending in .md. Use a descriptive filename."},
          {"content", "string",
           "Full Markdown content. For fetched articles include YAML frontmatter: --- title: \u2026, source: <URL>, "
           "captured: <ISO date> ---"}},
         {{"path", "content"}}},
        {"apply_edit",
         std::span(kApplyEditParagraphs),
         {{"path", "string", "Absolute path to an EXISTING note inside an open vault."},
          {"new_content", "string", "Full new content after the edit. Not a diff \u2014 the complete file."}},
         {{"path", "new_content"}}},
        {"delete_note",
         std::span(kDeleteNoteParagraphs),
         {{"path", "string", "Absolute path to the note to delete."}},
         {{"path"}}},
    };
    QList<ToolDefinition> definitions;
    // The conversions copy the text, so each definition owns its strings and stays valid once the
    // local table is gone. The values are passed by position: name, joined description, schema
    // bytes.
    for (const Entry& entry : entries)
        definitions.append({QString::fromUtf8(entry.name), description(entry.paragraphs),
                            schema(entry.properties, entry.required)});
    return definitions;
}

}  // namespace ombrel
