// Probe commands of the indexing pass, the note parser and the link questions.
#include <algorithm>
#include <cstdlib>

#include "core/parse/FileParser.h"
#include "core/parse/FrontmatterSupport.h"
#include "core/sys/AtomicFile.h"
#include "core/sys/Unicode.h"
#include "tools/probe/ProbeCommand.h"
#include "tools/probe/ProbeJson.h"

namespace ombrel::probe {

namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

// Compares whole arguments and ignores position, so flags may stand before or after the positional
// ones.
bool hasFlag(const Args& a, const std::string& flag) { return std::find(a.begin(), a.end(), flag) != a.end(); }

// The arguments that are not flags, in order.
Args positional(const Args& a) {
    // Drops everything that starts with "--", known flag or not: {"--full", "V", "--x"} becomes
    // {"V"}. It suits only flags that take no value, since a value would stay behind as a
    // positional argument.
    Args out;
    for (const auto& s : a)
        if (!s.starts_with("--")) out.push_back(s);
    return out;
}

// Takes anything that can be tested and dereferenced, and turns a missing value into null so that
// the key stays in the output.
json optionalJson(const auto& v) { return v ? json(*v) : json(); }

// A note of the vault by vault-relative or absolute path; an error when it is not indexed.
IndexedFile indexedNote(const VaultIndex& index, const std::string& path) {
    // A leading slash decides which lookup is used: "/v/a.md" goes through the absolute one,
    // "a.md" through the vault-relative one. Callers get a record that exists or an exception, so
    // they can use its id without a check.
    auto f = path.starts_with("/") ? index.file(path) : index.fileAtPath(path);
    if (!f) throw std::runtime_error("not an indexed note: " + path);
    return *f;
}

// All three lists are created up front, so a note without links, tags or headings still prints
// empty arrays.
json parsedNoteJson(const ParsedNote& note) {
    json out = {{"links", json::array()}, {"tags", json::array()}, {"headings", json::array()}};
    for (const auto& l : note.links)
        out["links"].push_back({{"target", l.target},
                                {"heading", optionalJson(l.heading)},
                                {"alias", optionalJson(l.alias)},
                                {"lineNumber", l.lineNumber}});
    for (const auto& t : note.tags)
        out["tags"].push_back({{"name", t.name}, {"lineNumber", t.lineNumber}, {"source", ParsedTag::text(t.source)}});
    for (const auto& h : note.headings)
        out["headings"].push_back({{"text", h.text}, {"level", h.level}, {"lineNumber", h.lineNumber}});
    return out;
}

// Null means that no frontmatter block was parsed. Fields are written as an array of key and value
// pairs, not as an object, which keeps their order and any repeated key.
json frontmatterJson(std::string_view text) {
    auto block = FrontmatterSupport::parse(text);
    if (!block) return json();
    json fields = json::array();
    for (const auto& f : block->fields) fields.push_back({{"key", f.key}, {"value", f.value}});
    return {{"fields", fields}, {"rawText", block->rawText}, {"body", block->body}, {"lineCount", block->lineCount}};
}

// --full reads and hashes every note, as if no note's status had been recorded.
const bool indexCommand = registerCommand({"index", "VAULT [--hidden] [--full]", [](const Args& a, json& out) {
    auto p = positional(a);
    // Counts the positional arguments, not the raw ones, so "index --full" without a vault is a
    // usage error.
    need(p, 1);
    VaultIndex index(p[0]);
    index.indexFiles(hasFlag(a, "--hidden"), PassScope::all(),
                     hasFlag(a, "--full") ? IndexingPass::Mode::fullHash : IndexingPass::Mode::recorded);
    // Has to follow indexFiles, since the report describes the last pass run on this index object.
    const IndexingPass::Report report = index.lastPassReport();
    out["pass"] = {{"notesSeen", report.notesSeen},
                   {"notesRead", report.notesRead},
                   {"notesWritten", report.notesWritten},
                   {"notesRemoved", report.notesRemoved}};
    out["files"] = index.allFiles();
}});

const bool parseCommand = registerCommand({"parse", "[--frontmatter] FILE", [](const Args& a, json& out) {
    auto p = positional(a);
    need(p, 1);
    std::string text = sys::readFile(p[0]);
    // Checked before either parser runs, so invalid input ends with an error and status 1 instead
    // of a partial result.
    if (!sys::isValidUtf8(text)) throw std::runtime_error("not valid UTF-8: " + p[0]);
    // Frontmatter is placed under its own key, while the parsed note replaces the whole result,
    // leaving links, tags and headings at the top level.
    if (hasFlag(a, "--frontmatter")) out["frontmatter"] = frontmatterJson(text);
    else out = parsedNoteJson(FileParser::parse(text));
}});

const bool resolveCommand = registerCommand({"resolve", "VAULT TARGET", [](const Args& a, json& out) {
    need(a, 2);
    VaultIndex index(a[0]);
    // A target that resolves to no file prints null and is not an error.
    out["file"] = optionalJson(index.resolveLink(a[1]));
}});

const bool backlinksCommand = registerCommand({"backlinks", "VAULT PATH", [](const Args& a, json& out) {
    need(a, 2);
    VaultIndex index(a[0]);
    out["backlinks"] = json::array();
    // The path is turned into a file id first, so a path that isn't indexed is reported as an
    // error and can't be mistaken for a note without backlinks.
    for (const auto& l : index.backlinks(indexedNote(index, a[1]).id))
        out["backlinks"].push_back({{"id", l.id},
                                    {"sourceFileId", l.sourceFileId},
                                    {"targetName", l.targetName},
                                    {"targetFileId", optionalJson(l.targetFileId)},
                                    {"lineNumber", optionalJson(l.lineNumber)},
                                    {"displayText", optionalJson(l.displayText)},
                                    {"sourceFilename", optionalJson(l.sourceFilename)},
                                    {"sourcePath", optionalJson(l.sourcePath)}});
}});

const bool mentionsCommand = registerCommand({"mentions", "VAULT NAME [--exclude PATH]", [](const Args& a, json& out) {
    need(a, 2);
    VaultIndex index(a[0]);
    // Stays 0 when no --exclude is given and is passed on as it is.
    std::int64_t excluded = 0;
    // Starts after VAULT and NAME, so a NAME that reads "--exclude" isn't taken for the flag. The
    // loop doesn't stop at a match, so the last of several wins, and a trailing flag without a
    // path is ignored.
    for (std::size_t i = 2; i + 1 < a.size(); ++i)
        if (a[i] == "--exclude") excluded = indexedNote(index, a[i + 1]).id;
    out["mentions"] = json::array();
    for (const auto& m : index.unlinkedMentions(a[1], excluded))
        out["mentions"].push_back({{"file", m.file}, {"lineNumber", m.lineNumber}, {"contextLine", m.contextLine}});
}});

const bool headingCommand = registerCommand({"heading", "VAULT PATH HEADING", [](const Args& a, json& out) {
    need(a, 3);
    VaultIndex index(a[0]);
    // An unindexed note is an error, whereas a heading without a line gives null.
    out["lineNumber"] = optionalJson(index.headingLine(indexedNote(index, a[1]).id, a[2]));
}});

}  // namespace
}  // namespace ombrel::probe
