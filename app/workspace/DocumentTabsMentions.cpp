// Linking an unlinked mention: the first mention of a note's name on a given line (the index's rule) becomes a
// wiki link, the note is saved, and an open tab of it takes the new text as saved. Lines are counted at line feeds, as the
// index counts them; a carriage return before a line feed stays where it was.
#include "app/workspace/DocumentTabs.h"

#include "app/workspace/NoteText.h"
#include "core/parse/UnlinkedMention.h"

namespace ombrel {

namespace {

std::u16string_view units(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}

}  // namespace

// The index's own rule (firstMention), so that every mention the index reports can be linked and nothing else.
std::optional<DocumentTabs::TextRange> DocumentTabs::firstUnlinkedOccurrence(const QString& mention,
                                                                                 const QString& line) {
    const auto found = firstMention(units(mention), units(line));
    if (!found) return std::nullopt;
    return TextRange{found->start, found->end - found->start};
}

// The first mention on the line, judged in the whole text: a line inside a code block or the front matter
// holds none.
std::optional<QString> DocumentTabs::replaceMention(const QString& text, qint64 line, const QString& mention,
                                                        const QString& target) {
    const auto range = lineRange(units(text), line);
    if (!range) return std::nullopt;
    const auto found = firstMention(units(mention), units(text), range->start, range->end);
    if (!found) return std::nullopt;
    QString linked = text;
    linked.replace(found->start, found->end - found->start, "[[" + target + "]]");
    return linked;
}

bool DocumentTabs::linkUnlinkedMention(const FilePath& source, const QString& mention, const QString& target,
                                           qint64 line) {
    WorkspaceChanges::Batch batch(changes_);
    if (mention.isEmpty() || target.isEmpty() || line < 1) return false;

    std::optional<QString> text;
    QString lastKnownText;  // what the note held when last read or written
    if (const auto open = indexOfFile(source); open && isActive(*open)) {
        stashActiveDocument();  // takes the editor's pending keystrokes
        text = currentFileText_;
        lastKnownText = lastSavedText_;
    } else if (open) {
        text = openDocuments_[*open].text;  // with its unsaved edits
        lastKnownText = openDocuments_[*open].lastSavedText;
    } else {
        text = readNoteText(source);
        if (!text) {
            services_.logLine("Failed to read backlink source: " + source.fileName());
            return false;
        }
        lastKnownText = *text;
    }

    const auto linked = replaceMention(*text, line, mention, target);
    if (!linked) return false;
    if (const std::optional<QString> error = writer_.writeOver(source, *linked, lastKnownText)) {
        services_.logLine("Failed to write backlink source: " + *error);
        return false;
    }

    if (const auto open = indexOfFile(source)) {
        OpenDocument& document = documentAt(*open);
        document.text = *linked;
        document.lastSavedText = *linked;
        if (isActive(*open)) {
            changes_.assignText(currentFileText_, *linked, WorkspaceField::currentFileText);
            changes_.assignText(lastSavedText_, *linked, WorkspaceField::lastSavedText);
            setIsDirty(false);
        }
    }
    return true;
}

}  // namespace ombrel
