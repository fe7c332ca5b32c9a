// The editor's text and the note's text. The editor holds a note as text with line feeds only and no byte-order
// mark (a QTextDocument cannot hold anything else), and hands it back in the note's own form. These helpers
// convert between the two and count what the log lines count. Pure functions, safe on any thread.
#pragma once

#include "core/editing/NoteTextForm.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <vector>

namespace ombrel {

using NoteForm = editing::NoteTextForm::Form;

struct AdoptedText {
    QString editorText;
    NoteForm form;
};

// The note's form and the text the editor shows for it: the mark dropped, CR LF and CR as LF, and the characters a
// QTextDocument takes as paragraph breaks (U+2029, U+FDD0, U+FDD1) as LF too, so that the editor's copy of its text
// always equals what the document holds. A note with LF endings only is handed back as it is (shared, no copy).
AdoptedText adoptNoteText(const QString& noteText);

// The editor's text as the note stores it: every LF written as the form's line ending, the mark in front when the
// form has one. An LF note without a mark is the editor's text itself (shared, no copy).
QString noteTextOf(const QString& editorText, const NoteForm& form);

// A document's text as the editor keeps it: U+2029 (a QTextDocument's block separator) as LF.
QString fromDocumentText(QString documentText);

// "LF", "CRLF" or "CR".
QString lineEndingName(editing::NoteTextForm::LineEnding ending);

// ---- Lines too long to show whole
// A line longer than this is shown in pieces: a QTextDocument lays out a whole block for every change in it (and
// takes quadratic time to wrap one without blanks), so a line of megabytes would freeze the editor. The editor's
// text then holds a display break (a paragraph separator, which a note's text never holds in the editor) between
// pieces; the document shows each piece as a block of its own. The breaks are never part of the note: every text
// that leaves the editor goes without them.
constexpr qsizetype kLongestWholeLine = 10'000;
// The longest piece; a piece ends after a blank where one is near, else at a character boundary.
constexpr qsizetype kDisplayPiece = 2'000;
constexpr char16_t kDisplayBreak = 0x2029;

// `editorText` with display breaks in its lines longer than kLongestWholeLine (the text itself, shared, when it
// has none); `breaks` gets their positions in the result, in order.
QString withDisplayBreaks(const QString& editorText, std::vector<qsizetype>& breaks);
// The text without its display breaks (the text itself, shared, when it has none).
QString withoutDisplayBreaks(const QString& text);

// User-perceived characters (extended grapheme clusters); display breaks are no characters. A line feed and a
// display break are always cluster boundaries in the editor's text, so counts of separate lines add up.
qint64 graphemeCount(QStringView text);

// The whole lines holding [from, to): from the start of the line holding `from` to the end of the line holding
// `to` (its line feed excluded). The pieces of a line shown in pieces count as lines here.
struct LineSpan {
    qsizetype start = 0;
    qsizetype end = 0;
};
// Whether `c` ends a line of the editor's text: a line feed or a display break.
inline bool endsLine(QChar c) { return c == u'\n' || c == QChar(kDisplayBreak); }
// `text`: a QStringView, or any text with size() and at().
template <typename Text>
LineSpan enclosingLines(const Text& text, qsizetype from, qsizetype to) {
    from = std::clamp<qsizetype>(from, 0, text.size());
    to = std::clamp<qsizetype>(to, from, text.size());
    qsizetype start = from;
    while (start > 0 && !endsLine(text.at(start - 1))) --start;
    qsizetype end = to;
    while (end < text.size() && !endsLine(text.at(end))) ++end;
    return {start, end};
}

// Where two texts differ, after their common start and common end: [start, oldEnd) of the old text becomes
// [start, newEnd) of the new one.
struct ChangedMiddle {
    qsizetype start = 0;
    qsizetype oldEnd = 0;
    qsizetype newEnd = 0;
};
ChangedMiddle changedMiddle(QStringView oldText, QStringView newText);

}  // namespace ombrel
