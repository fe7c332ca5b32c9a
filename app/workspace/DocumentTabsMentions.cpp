// Linking an unlinked mention: the first mention of a note's name on a given line (the index's rule) becomes a
// wiki link that shows the words as written, the note is saved, and an open tab of it takes the new text as
// saved. Several mentions of one note are linked in one read and one write, each in the text the one before
// left. Lines are counted at line feeds, as the index counts them; a carriage return before a line feed stays
// where it was.
#include "app/workspace/DocumentTabs.h"

#include "app/workspace/NoteText.h"
#include "core/parse/UnlinkedMention.h"

#include <algorithm>

namespace ombrel {

namespace {

std::u16string_view units(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}

bool isWellFormed(const DocumentTabs::MentionLink& link) {
    return !link.mention.isEmpty() && !link.target.isEmpty() && link.line >= 1;
}

// Names the note: Link All writes many.
QString writeFailure(const FilePath& source, const QString& cause) {
    return "Failed to write backlink source: " + source.fileName() + ": " + cause;
}

QString writeCause(const QString& error) { return "Could not be written: " + error; }

bool anyMade(const std::vector<bool>& made) { return std::find(made.begin(), made.end(), true) != made.end(); }

}  // namespace

// The index's own rule (firstMention), so that every mention the index reports can be linked and nothing else.
std::optional<DocumentTabs::TextRange> DocumentTabs::firstUnlinkedOccurrence(const QString& mention,
                                                                                 const QString& line) {
    const auto found = firstMention(units(mention), units(line));
    if (!found) return std::nullopt;
    return TextRange{found->start, found->end - found->start};
}

// The first mention on the line, judged in the whole text (a line inside a code block or the front matter holds
// none), and the link that replaces it, both as the core decides them for the index's scan.
std::optional<QString> DocumentTabs::replaceMention(const QString& text, qint64 line, const QString& mention,
                                                        const QString& target) {
    const auto range = lineRange(units(text), line);
    if (!range) return std::nullopt;
    const auto made = mentionLink(units(mention), units(target), units(text), range->start, range->end);
    if (!made) return std::nullopt;
    QString linked = text;
    linked.replace(made->range.start, made->range.end - made->range.start,
                   QString::fromUtf16(made->link.data(), static_cast<qsizetype>(made->link.size())));
    return linked;
}

DocumentTabs::LinkedText DocumentTabs::linkMentions(const QString& text, const QList<MentionLink>& links,
                                                    const std::stop_token& stop) {
    LinkedText linked{text, std::vector<bool>(static_cast<std::size_t>(links.size()), false)};
    for (qsizetype i = 0; i < links.size() && !stop.stop_requested(); ++i) {
        const MentionLink& link = links[i];
        if (!isWellFormed(link)) continue;
        if (auto next = replaceMention(linked.text, link.line, link.mention, link.target)) {
            linked.text = std::move(*next);
            linked.made[static_cast<std::size_t>(i)] = true;
        }
    }
    return linked;
}

bool DocumentTabs::linkUnlinkedMention(const FilePath& source, const QString& mention, const QString& target,
                                           qint64 line) {
    return linkUnlinkedMentions(source, {MentionLink{mention, target, line}}).made.front();
}

DocumentTabs::LinkedFile DocumentTabs::linkUnlinkedMentions(const FilePath& source, const QList<MentionLink>& links) {
    WorkspaceChanges::Batch batch(changes_);
    if (std::none_of(links.begin(), links.end(), isWellFormed)) {
        return {std::vector<bool>(static_cast<std::size_t>(links.size()), false), {}, std::nullopt, {}, {}};
    }
    if (const auto open = settledTabOf(source)) {
        const QString text = openDocuments_[*open].text;  // with its unsaved edits and the editor's latest keys
        return *linkThroughTab(source, text, linkMentions(text, links));
    }
    LinkedFile linked = linkMentionsInFile(writer_, source, links);
    adoptLinkedFile(source, linked);
    return linked;
}

std::optional<QString> DocumentTabs::unsavedText(const FilePath& file) {
    const auto open = settledTabOf(file);  // the editor's pending keystrokes count
    if (!open) return std::nullopt;
    const OpenDocument& document = openDocuments_[*open];
    if (!document.hasUnsavedChanges()) return std::nullopt;
    return document.text;
}

// Against the tab's saved text: a program that changed the note since keeps its text in the Trash.
std::optional<DocumentTabs::LinkedFile> DocumentTabs::linkThroughTab(const FilePath& source, const QString& from,
                                                                     const LinkedText& linked) {
    WorkspaceChanges::Batch batch(changes_);
    const auto open = settledTabOf(source);
    if (!open || openDocuments_[*open].text != from) return std::nullopt;
    LinkedFile result{std::vector<bool>(linked.made.size(), false), from, std::nullopt, {}, {}};
    if (!anyMade(linked.made)) return result;
    if (const std::optional<QString> error =
            writer_.writeOver(source, linked.text, openDocuments_[*open].lastSavedText,
                              openDocuments_[*open].fileSystem)) {
        result.failure = writeFailure(source, *error);
        result.cause = writeCause(*error);
        services_.logLine(result.failure);
        return result;
    }
    takeAsSaved(*open, linked.text);
    result.made = linked.made;
    result.written = linked.text;
    return result;
}

DocumentTabs::LinkedFile DocumentTabs::linkMentionsInFile(NoteWriter& writer, const FilePath& source,
                                                          const QList<MentionLink>& links,
                                                          const std::stop_token& stop) {
    LinkedFile result{std::vector<bool>(static_cast<std::size_t>(links.size()), false), {}, std::nullopt, {}, {}};
    const std::optional<QString> text = readNoteText(source);
    if (!text) {
        result.failure = "Failed to read backlink source: " + source.fileName();
        result.cause = QStringLiteral("Could not be read as a UTF-8 text file");
        return result;
    }
    result.read = *text;
    LinkedText linked = linkMentions(*text, links, stop);
    if (!anyMade(linked.made) || stop.stop_requested()) return result;
    // Against what was just read: a program that changed the note in between keeps its text in the Trash.
    if (const std::optional<QString> error = writer.writeOver(source, linked.text, *text)) {
        result.failure = writeFailure(source, *error);
        result.cause = writeCause(*error);
        return result;
    }
    result.made = std::move(linked.made);
    result.written = std::move(linked.text);
    return result;
}

// A tab that holds the note (open all along, or opened while it was being linked) and still holds the text read
// then, with nothing typed into it since, takes the written text as its text and saved text. A tab with edits
// keeps them; its next save finds the file changed and keeps the linked version in the Trash first.
void DocumentTabs::adoptLinkedFile(const FilePath& source, const LinkedFile& linked) {
    WorkspaceChanges::Batch batch(changes_);
    if (!linked.failure.isEmpty()) services_.logLine(linked.failure);
    if (!linked.written) return;
    const auto open = settledTabOf(source);
    if (!open) return;
    const OpenDocument& document = openDocuments_[*open];
    if (document.lastSavedText != linked.read || document.text != linked.read) return;
    takeAsSaved(*open, *linked.written);
}

void DocumentTabs::takeAsSaved(qsizetype position, const QString& written) {
    OpenDocument& document = documentAt(position);
    document.text = written;
    document.lastSavedText = written;
    dropKeptText(document.id);  // what the tab held is in the note now
    if (isActive(position)) {
        changes_.assignText(currentFileText_, written, WorkspaceField::currentFileText);
        changes_.assignText(lastSavedText_, written, WorkspaceField::lastSavedText);
        setIsDirty(false);
    }
}

}  // namespace ombrel
