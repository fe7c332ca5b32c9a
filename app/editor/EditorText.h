// The editor's text and the note's text. The editor holds a note as text with line feeds only and no byte-order
// mark (a QTextDocument cannot hold anything else), and hands it back in the note's own form. These helpers
// convert between the two and count what the log lines count. Pure functions, safe on any thread.
#pragma once

#include "core/editing/NoteTextForm.h"

#include <QString>
#include <QStringView>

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

// User-perceived characters (extended grapheme clusters). A line feed is always a cluster boundary in the
// editor's text, so counts of separate lines add up.
qint64 graphemeCount(QStringView text);

// The whole lines holding [from, to): from the start of the line holding `from` to the end of the line holding
// `to` (its line feed excluded).
struct LineSpan {
    qsizetype start = 0;
    qsizetype end = 0;
};
LineSpan enclosingLines(QStringView text, qsizetype from, qsizetype to);

}  // namespace ombrel
