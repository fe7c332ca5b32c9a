// Linking an unlinked mention: one plain occurrence of a note's name on a given line becomes a wiki link, the
// note is saved, and an open tab of it takes the new text as saved. Lines are counted at line feeds, as the
// index counts them; a carriage return before a line feed stays where it was.
#include "app/workspace/DocumentTabs.h"

#include "app/workspace/NoteText.h"

#include <QRegularExpression>

namespace ombrel {

const QRegularExpression& DocumentTabs::wikiLinkPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(\[\[[^\]]*\]\])"));
    return pattern;
}

std::optional<DocumentTabs::TextRange> DocumentTabs::firstUnlinkedOccurrence(const QString& mention,
                                                                                     const QString& line) {
    if (mention.isEmpty()) return std::nullopt;
    QList<TextRange> links;
    for (auto it = wikiLinkPattern().globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        links << TextRange{match.capturedStart(), match.capturedLength()};
    }
    for (qsizetype from = 0;;) {
        const qsizetype start = line.indexOf(mention, from, Qt::CaseInsensitive);
        if (start < 0) return std::nullopt;
        const qsizetype end = start + mention.size();
        const bool insideLink = std::any_of(links.cbegin(), links.cend(), [&](const TextRange& link) {
            return start >= link.position && end <= link.position + link.length;
        });
        if (!insideLink) return TextRange{start, mention.size()};
        from = end;
    }
}

std::optional<QString> DocumentTabs::replaceMention(const QString& text, qint64 line, const QString& mention,
                                                        const QString& target) {
    QStringList lines = text.split(u'\n');
    if (line < 1 || line > lines.size()) return std::nullopt;
    QString& lineText = lines[line - 1];
    const bool endsWithCarriageReturn = lineText.endsWith(u'\r');
    const auto occurrence = firstUnlinkedOccurrence(mention, endsWithCarriageReturn ? lineText.chopped(1) : lineText);
    if (!occurrence) return std::nullopt;
    lineText.replace(occurrence->position, occurrence->length, "[[" + target + "]]");
    return lines.join(u'\n');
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
    QString error;
    if (!writeOverOwnFile(source, *linked, lastKnownText, &error)) {
        services_.logLine("Failed to write backlink source: " + error);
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
