// The editor's side of text fidelity. The editor works on text with line feeds only and no byte-order mark; a
// note on disk keeps its own form. `detect` records the note's form when it is opened, `toEditorText` gives the
// editor its text and `toNoteText` writes the editor's text back in the recorded form. Pure functions, safe on any
// thread; positions count UTF-16 code units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ombrel::editing::NoteTextForm {

enum class LineEnding : uint8_t { lf, crlf, cr };

struct Form {
    bool byteOrderMark = false;         // the text starts with U+FEFF
    LineEnding lineEnding = LineEnding::lf;
    bool mixed = false;                 // more than one kind of line break occurs
    friend bool operator==(const Form&, const Form&) = default;
};

// The note's form: the kind of most of its line breaks (a tie goes to the kind of the first break), LF for a text
// without any.
Form detect(std::u16string_view noteText);

// Without a leading U+FEFF, CR LF and lone CR turned into LF.
std::u16string toEditorText(std::u16string_view noteText);

// The editor's text with every line feed written as `form`'s line ending, and the mark in front when the form has
// one. One pass into one allocation.
std::u16string toNoteText(std::u16string_view editorText, const Form& form);
// The same into a buffer of the caller's (a QString, say), which holds exactly noteTextLength units.
std::size_t noteTextLength(std::u16string_view editorText, const Form& form);
void writeNoteText(std::u16string_view editorText, const Form& form, char16_t* out);

// Where `position` of the note's text lies in its editor text: minus the mark, minus one for every CR LF whose
// carriage return lies before it. For ranges other parts of the app compute on the note's text as stored.
int32_t editorPosition(std::u16string_view noteText, int32_t position);

}  // namespace ombrel::editing::NoteTextForm
