#include "core/index/LinkStore.h"

#include <algorithm>

#include "core/db/Connection.h"
#include "core/index/NoteFileName.h"
#include "core/parse/UnlinkedMention.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"

namespace ombrel {

namespace {

std::optional<IndexedFile> firstFile(db::Connection& c, std::string_view sql, std::string_view argument) {
    std::optional<IndexedFile> out;
    c.forEach(sql, {argument}, [&](const db::Row& r) {
        out = IndexedFile::fromRow(r);
        return false;
    });
    return out;
}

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

std::vector<std::string> LinkStore::linkPathCandidates(std::string_view target) {
    std::vector<std::string> out{std::string(target)};
    if (NoteFileName::isMarkdownExtension(NoteFileName::pathExtension(target))) return out;
    for (auto extension : NoteFileName::markdownExtensions) out.push_back(std::string(target) + "." + std::string(extension));
    return out;
}

std::optional<IndexedFile> LinkStore::resolveLink(std::string_view written) const {
    const std::string target = normalizedTarget(written);
    if (target.empty()) return std::nullopt;
    if (target.find('/') != std::string::npos) {
        for (const auto& candidate : linkPathCandidates(target))
            if (auto f = firstFile(c_, "SELECT * FROM files\nWHERE LOWER(path) = LOWER(?)\nLIMIT 1", candidate)) return f;
    }
    return firstFile(c_, "SELECT * FROM files\nWHERE LOWER(filename) = LOWER(?)\nORDER BY LENGTH(path) ASC\nLIMIT 1",
                     target);
}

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

std::vector<UnlinkedMention> LinkStore::findUnlinkedMentions(std::string_view name, std::int64_t excluding) const {
    std::vector<UnlinkedMention> out;
    if (sys::graphemeCount(name) < 3) return out;
    const std::u16string name16 = sys::utf8ToUtf16(name);
    // Each candidate's text is looked at where SQLite holds it and decoded into one buffer for all of them: the
    // texts are long, and the Auto-Link scan asks this for every note.
    sys::Utf16Buffer buffer;
    c_.forEach(
        "SELECT f.*, files_fts.content AS raw_content\nFROM files_fts\nJOIN files f ON f.id = files_fts.rowid\nWHERE "
        "files_fts MATCH ? AND f.id != ?\nLIMIT 30",
        {text::doubleQuoted(name), excluding}, [&](const db::Row& r) {
            const int column = r.index("raw_content");
            if (r.isNull(column)) return true;
            const auto bytes = r.blobView(column);
            const std::u16string_view content =
                sys::utf8ToUtf16({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, buffer);
            const auto found = firstMentionLine(name16, content);
            if (!found) return true;
            out.push_back({IndexedFile::fromRow(r), found->lineNumber,
                           std::string(text::trimWhitespace(sys::utf16ToUtf8(found->line)))});
            return out.size() < kMentionLimit;
        });
    return out;
}

std::optional<std::int64_t> LinkStore::fetchHeadingLine(std::int64_t fileId, std::string_view text) const {
    std::optional<std::int64_t> out;
    c_.forEach("SELECT line_number FROM headings\nWHERE file_id = ? AND LOWER(text) = LOWER(?)\nORDER BY "
              "line_number\nLIMIT 1",
              {fileId, text}, [&](const db::Row& r) { out = r.integer(0); });
    return out;
}

}  // namespace ombrel
