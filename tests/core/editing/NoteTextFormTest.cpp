// A note's byte-order mark and line endings survive the editor, which works on line feeds alone.
#include <gtest/gtest.h>

#include "core/editing/NoteTextForm.h"

namespace ombrel::editing {
namespace {

using namespace NoteTextForm;

TEST(NoteTextForm, RoundTrips) {
    struct Case {
        std::u16string note;
        Form form;
        std::u16string editor;
    } cases[] = {
        {u"a\nb\n", {false, LineEnding::lf, false}, u"a\nb\n"},
        {u"a\r\nb\r\n", {false, LineEnding::crlf, false}, u"a\nb\n"},
        {u"a\rb", {false, LineEnding::cr, false}, u"a\nb"},
        {u"\ufeffa\r\nb", {true, LineEnding::crlf, false}, u"a\nb"},
        {u"no breaks", {false, LineEnding::lf, false}, u"no breaks"},
        {u"", {false, LineEnding::lf, false}, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detect(c.note), c.form);
        EXPECT_EQ(toEditorText(c.note), c.editor);
        EXPECT_EQ(toNoteText(c.editor, c.form), c.note);
    }
}

TEST(NoteTextForm, MixedEndingsTakeTheMostCommonKind) {
    EXPECT_EQ(detect(u"a\r\nb\nc\r\nd"), (Form{false, LineEnding::crlf, true}));
    EXPECT_EQ(detect(u"a\nb\r\nc"), (Form{false, LineEnding::lf, true})) << "a tie goes to the first break";
    EXPECT_EQ(detect(u"a\rb\r\nc\nd\re"), (Form{false, LineEnding::cr, true}));
    // Mixed endings come back in the form's kind.
    std::u16string editor = toEditorText(u"a\r\nb\nc\r\nd\re");
    EXPECT_EQ(editor, u"a\nb\nc\nd\ne");
    EXPECT_EQ(toNoteText(editor, detect(u"a\r\nb\nc\r\nd\re")), u"a\r\nb\r\nc\r\nd\r\ne");
}

TEST(NoteTextForm, EditorPositions) {
    // U+FEFF, "a", CR, LF, "b", CR, LF, "c": the editor holds "a\nb\nc".
    std::u16string note = u"\ufeffa\r\nb\r\nc";
    struct Case {
        int32_t note, editor;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 5}, {99, 5}, {-3, 0}};
    for (const Case& c : cases) EXPECT_EQ(editorPosition(note, c.note), c.editor) << c.note;
}

}  // namespace
}  // namespace ombrel::editing
