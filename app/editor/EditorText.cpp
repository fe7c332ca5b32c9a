#include "app/editor/EditorText.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/LargeTextBuffer.h"
#include "core/editing/TextRange.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace ombrel {
namespace {

namespace Form = editing::NoteTextForm;

constexpr char16_t kByteOrderMark = 0xFEFF;

// The characters a QTextDocument turns into block separators besides the line breaks.
constexpr char16_t kDocumentBreaks[] = {0x2029, 0xFDD0, 0xFDD1};

// Replaces them with line feeds; most notes hold none, and are not copied.
QString withDocumentBreaksAsLineFeeds(QString text) {
    for (char16_t documentBreak : kDocumentBreaks) {
        if (text.contains(QChar(documentBreak))) text.replace(QChar(documentBreak), QChar(u'\n'));
    }
    return text;
}

}  // namespace

AdoptedText adoptNoteText(const QString& noteText) {
    const bool plain = !noteText.startsWith(QChar(kByteOrderMark)) && !noteText.contains(u'\r');
    if (plain) return {withDocumentBreaksAsLineFeeds(noteText), NoteForm{}};
    return {withDocumentBreaksAsLineFeeds(toQString(Form::toEditorText(toU16View(noteText)))),
            Form::detect(toU16View(noteText))};
}

QString noteTextOf(const QString& editorText, const NoteForm& form) {
    if (!form.byteOrderMark && form.lineEnding == Form::LineEnding::lf) return editorText;
    const std::u16string_view text = toU16View(editorText);
    QString noteText(qsizetype(Form::noteTextLength(text, form)), Qt::Uninitialized);
    Form::writeNoteText(text, form, reinterpret_cast<char16_t*>(noteText.data()));
    return noteText;
}

QString fromDocumentText(QString documentText) {
    return documentText.replace(QChar(QChar::ParagraphSeparator), QChar(u'\n'));
}

QString lineEndingName(Form::LineEnding ending) {
    switch (ending) {
    case Form::LineEnding::lf: return QStringLiteral("LF");
    case Form::LineEnding::crlf: return QStringLiteral("CRLF");
    case Form::LineEnding::cr: return QStringLiteral("CR");
    }
    return QStringLiteral("LF");
}

namespace {

// Where the piece of a long line that starts at `start` ends, `end` being the line's end: after the last blank
// in the second half of the longest piece, or else at the last character boundary within it.
qsizetype pieceEnd(QStringView text, qsizetype start, qsizetype end) {
    if (end - start <= kDisplayPiece) return end;
    const qsizetype limit = start + kDisplayPiece;
    for (qsizetype i = limit; i > start + kDisplayPiece / 2; --i) {
        if (text[i - 1].isSpace()) return i;
    }
    // No blank near: the last grapheme boundary, so that no character is cut from its marks.
    const QStringView piece = text.sliced(start, kDisplayPiece + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece.data(), piece.size());
    finder.setPosition(kDisplayPiece);
    const qsizetype boundary = finder.isAtBoundary() ? kDisplayPiece : finder.toPreviousBoundary();
    return boundary > 0 ? start + boundary : limit;
}

}  // namespace

QString withDisplayBreaks(const QString& editorText, std::vector<qsizetype>& breaks) {
    breaks.clear();
    const QStringView text(editorText);
    QString shown;
    qsizetype copied = 0;
    for (qsizetype lineStart = 0; lineStart < text.size();) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0) lineEnd = text.size();
        if (lineEnd - lineStart > kLongestWholeLine) {
            if (shown.isNull()) {
                shown = largeTextBuffer(text.size() + text.size() / kDisplayPiece + 1);
                shown.truncate(0);  // keeps the buffer: the pieces are appended into it
            }
            for (qsizetype start = lineStart; start < lineEnd;) {
                const qsizetype end = pieceEnd(text, start, lineEnd);
                if (end == lineEnd) break;
                shown.append(text.sliced(copied, end - copied));
                breaks.push_back(shown.size());
                shown.append(QChar(kDisplayBreak));
                copied = start = end;
            }
        }
        lineStart = lineEnd + 1;
    }
    if (breaks.empty()) return editorText;
    shown.append(text.sliced(copied));
    return shown;
}

QString withoutDisplayBreaks(const QString& text) {
    if (!text.contains(QChar(kDisplayBreak))) return text;
    QString copy = text;
    return copy.remove(QChar(kDisplayBreak));
}

qint64 graphemeCount(QStringView text) {
    // Plain ASCII without a carriage return is one cluster per unit; only the rest needs the boundary rules.
    const bool simple = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80 && c != u'\r'; });
    if (simple) return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qint64 count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    // A display break is a cluster of its own (a paragraph separator always is).
    return count - text.count(QChar(kDisplayBreak));
}

ChangedMiddle changedMiddle(QStringView oldText, QStringView newText) {
    const qsizetype shorter = std::min(oldText.size(), newText.size());
    const auto prefix = qsizetype(editing::commonPrefixLength(toU16View(oldText), toU16View(newText)));
    const auto suffix =
        qsizetype(editing::commonSuffixLength(toU16View(oldText), toU16View(newText), std::size_t(shorter - prefix)));
    return {prefix, oldText.size() - suffix, newText.size() - suffix};
}

}  // namespace ombrel
