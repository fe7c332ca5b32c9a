/*
 * Converts note text between its stored line breaks and mark and the editor's plain line feeds. A
 * Form read from the stored text is all that carries over to the way back, so detect must see that
 * text before toEditorText drops the details. Writing back measures first, then fills a buffer of
 * exactly that size. No state is kept between calls.
 */
#include "core/editing/NoteTextForm.h"

#include <algorithm>
#include <array>

#include "core/editing/TextRange.h"

namespace ombrel::editing::NoteTextForm {

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

std::u16string_view withoutMark(std::u16string_view text) {
    return !text.empty() && text.front() == kByteOrderMark ? text.substr(1) : text;
}

}  // namespace

Form detect(std::u16string_view noteText) {
    Form form;
    form.byteOrderMark = !noteText.empty() && noteText.front() == kByteOrderMark;
    std::array<std::size_t, 3> counts{};
    int first = -1;
    for (std::size_t i = 0; i < noteText.size(); ++i) {
        int kind;
        // The extra ++i takes both units of a CR LF, so its line feed isn't counted again as an
        // LF.
        if (noteText[i] == u'\n') kind = static_cast<int>(LineEnding::lf);
        else if (noteText[i] != u'\r') continue;
        else if (i + 1 < noteText.size() && noteText[i + 1] == u'\n') kind = static_cast<int>(LineEnding::crlf), ++i;
        else kind = static_cast<int>(LineEnding::cr);
        if (first < 0) first = kind;
        ++counts[static_cast<std::size_t>(kind)];
    }
    if (first < 0) return form;
    // Starting from the first kind with a strict comparison lets it win a tie: "a\r\nb\nc" counts
    // one of each and gives crlf.
    int best = first;
    for (int kind = 0; kind < 3; ++kind)
        if (counts[static_cast<std::size_t>(kind)] > counts[static_cast<std::size_t>(best)]) best = kind;
    form.lineEnding = static_cast<LineEnding>(best);
    // One ending is kept for the whole note, so a mixed note comes back with uniform breaks.
    form.mixed = std::count_if(counts.begin(), counts.end(), [](std::size_t c) { return c > 0; }) > 1;
    return form;
}

std::u16string toEditorText(std::u16string_view noteText) {
    std::u16string_view text = withoutMark(noteText);
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back(u'\n');
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    }
    return out;
}

namespace {

std::u16string_view lineEnding(const Form& form) {
    return form.lineEnding == LineEnding::crlf ? u"\r\n" : form.lineEnding == LineEnding::cr ? u"\r" : u"\n";
}

}  // namespace

std::size_t noteTextLength(std::u16string_view editorText, const Form& form) {
    const auto lineFeeds = static_cast<std::size_t>(std::count(editorText.begin(), editorText.end(), u'\n'));
    // With crlf and a mark, "a\nb" gives 3 + 1 * (2 - 1) + 1 = 5.
    return editorText.size() + lineFeeds * (lineEnding(form).size() - 1) + (form.byteOrderMark ? 1 : 0);
}

// `out` needs room for noteTextLength of the same text and form; no terminator is written.
void writeNoteText(std::u16string_view editorText, const Form& form, char16_t* out) {
    const std::u16string_view ending = lineEnding(form);
    if (form.byteOrderMark) *out++ = kByteOrderMark;
    // Whole lines at a time: a note is mostly text between line feeds.
    for (std::size_t start = 0; start < editorText.size();) {
        const std::size_t lineFeed = std::min(editorText.find(u'\n', start), editorText.size());
        out = std::copy(editorText.begin() + static_cast<std::ptrdiff_t>(start),
                        editorText.begin() + static_cast<std::ptrdiff_t>(lineFeed), out);
        // The last line had no line feed, so no ending is added.
        if (lineFeed == editorText.size()) break;
        out = std::copy(ending.begin(), ending.end(), out);
        start = lineFeed + 1;
    }
}

std::u16string toNoteText(std::u16string_view editorText, const Form& form) {
    std::u16string out(noteTextLength(editorText, form), u'\0');
    writeNoteText(editorText, form, out.data());
    return out;
}

int32_t editorPosition(std::u16string_view noteText, int32_t position) {
    const int32_t len = textLength(noteText);
    int32_t p = std::clamp(position, 0, len);
    int32_t out = p;
    int32_t from = 0;
    if (!noteText.empty() && noteText.front() == kByteOrderMark && p > 0) --out, from = 1;
    // The look-ahead tests `len`, not `p`: in "a\r\nb" position 2, between the pair, gives 1, and
    // position 3 gives 2.
    for (int32_t i = from; i < p; ++i)
        if (noteText[i] == u'\r' && i + 1 < len && noteText[i + 1] == u'\n') --out;
    return out;
}

}  // namespace ombrel::editing::NoteTextForm
